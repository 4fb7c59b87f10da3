/*
 * Derives an identifier for the running program from the build ID notes of the objects loaded into
 * the process. Compute walks those objects with dl_iterate_phdr; Visit keeps the program's own
 * note and hashes those of the chosen libraries into a Collected, which Compute then turns into
 * text. BuildId keeps the result for the life of the process.
 */
#include "engine/base/BuildId.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace engine {
namespace {

// The libraries whose results a replay depends on besides the program itself.
bool CountsForReplays(std::string_view path) {
  const size_t slash = path.rfind('/');
  // Matches on the file name alone, so the directory a library was loaded from makes no
  // difference.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view prefix : {"libBullet", "libLinearMath", "libm.so", "libm-"})
    if (name.substr(0, prefix.size()) == prefix) return true;
  return false;
}

// The GNU build ID note of one loaded object, as raw bytes.
std::string NoteOf(const dl_phdr_info& info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info.dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    // p_vaddr is relative to where the object was loaded, so the load address is added.
    const auto* p = reinterpret_cast<const unsigned char*>(info.dlpi_addr + ph.p_vaddr);
    const unsigned char* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note;
      std::memcpy(&note, p, sizeof note);
      const unsigned char* name = p + sizeof note;
      // Name and descriptor are each padded to a multiple of 4 bytes: a size of 5 takes up 8, a
      // size of 4 stays 4.
      const unsigned char* desc = name + ((note.n_namesz + 3) & ~3u);
      const unsigned char* next = desc + ((note.n_descsz + 3) & ~3u);
      if (next > end) break;
      // The name size of 4 counts the terminating zero of "GNU".
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
        return std::string(reinterpret_cast<const char*>(desc), note.n_descsz);
      p = next;
    }
  }
  return {};
}

struct Collected {
  std::string program;
  uint64_t libraries = 1469598103934665603ull;  // FNV-1a over the libraries' notes, in load order
};

int Visit(dl_phdr_info* info, size_t, void* data) {
  auto& c = *static_cast<Collected*>(data);
  const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
  if (path.empty() && c.program.empty()) {
    c.program = NoteOf(*info);  // the first object without a name is the program itself
  } else if (CountsForReplays(path)) {
    // Each step depends on the hash so far, so the same libraries loaded in another order give
    // another value. A library without a note leaves the hash unchanged.
    for (unsigned char b : NoteOf(*info)) c.libraries = (c.libraries ^ b) * 1099511628211ull;
  }
  // Zero tells dl_iterate_phdr to go on to the next object.
  return 0;
}

std::string Compute() {
  Collected c;
  dl_iterate_phdr(&Visit, &c);
  if (c.program.empty()) return "unknown";
  std::string hex;
  char digits[3];
  for (unsigned char b : c.program) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  char tail[16];
  // Folds the 64-bit hash into 32 bits by combining its halves, so both affect the eight digits.
  std::snprintf(tail, sizeof tail, "-%08x", static_cast<unsigned>(c.libraries ^ (c.libraries >> 32)));
  return hex + tail;
}

}  // namespace

const std::string& BuildId() {
  // Initialised on the first call, once even when several threads arrive together.
  static const std::string id = Compute();
  return id;
}

}  // namespace engine
