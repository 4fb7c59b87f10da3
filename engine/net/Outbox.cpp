/*
 * Keeps unsent writes in memory and mirrors them in a log of JSON lines, where a put record adds
 * an item and a done record takes it away. Open replays the log, then has Rewrite compact it and
 * open the descriptor that Append writes to, so Rewrite must succeed before anything is appended.
 * Put, Done and the readers lock the mutex; Append and Rewrite do not, and rely on their caller
 * holding it or, in Open, on nobody else having the object yet.
 */
#include "engine/net/Outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/base/Log.h"

namespace engine {
namespace {

using nlohmann::json;

std::string SystemError(const std::string& what, const std::string& path) {
  return "online outbox " + path + ": " + what + ": " + std::strerror(errno);
}

// A write may take fewer bytes than asked: of 100 bytes, 60 may go first, and the next turn sends
// the remaining 40. On failure errno is left for SystemError to report.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

json ItemJson(const OutboxItem& item) {
  json j{{"put", item.Seq}, {"server", item.Server}, {"method", item.Method}, {"path", item.Path}, {"body", item.Body}};
  // Left out when empty, because ParseLine rejects a record whose "file" is an empty string.
  if (!item.BodyFile.empty()) j["file"] = item.BodyFile;
  return j;
}

// A line of the file as a put or a done record; false when it is neither.
bool ParseLine(const std::string& line, std::optional<OutboxItem>& put, std::optional<int64_t>& done) {
  // Without exceptions a torn line parses to a discarded value, which is no object and so counts
  // as unreadable.
  json j = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return false;
  if (auto d = j.find("done"); d != j.end() && d->is_number_integer()) {
    done = d->get<int64_t>();
    return true;
  }
  auto seq = j.find("put");
  if (seq == j.end() || !seq->is_number_integer()) return false;
  for (const char* field : {"server", "method", "path", "body"})
    if (!j.contains(field) || !j[field].is_string()) return false;
  put = OutboxItem{seq->get<int64_t>(),          j["server"].get<std::string>(), j["method"].get<std::string>(),
                   j["path"].get<std::string>(), j["body"].get<std::string>(),   {}};
  // A body file is a plain name in the outbox's own folder for rounds, never a path elsewhere.
  if (auto file = j.find("file"); file != j.end()) {
    // No slash is in the allowed set and a leading dot is refused, so "ab12.round" passes while
    // "../x" and ".." do not. The empty test must come before [0].
    if (!file->is_string() || file->get<std::string>().empty() ||
        file->get<std::string>().find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.") != std::string::npos ||
        file->get<std::string>()[0] == '.') {
      put.reset();
      return false;
    }
    put->BodyFile = file->get<std::string>();
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<Outbox>> Outbox::Open(const std::string& path) {
  std::unique_ptr<Outbox> box(new Outbox());
  box->path = path;
  std::error_code ec;
  if (auto dir = std::filesystem::path(path).parent_path(); !dir.empty()) std::filesystem::create_directories(dir, ec);
  size_t unreadable = 0;
  {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::vector<int64_t> delivered;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::optional<OutboxItem> put;
      std::optional<int64_t> done;
      if (!ParseLine(line, put, done)) {
        ++unreadable;
        continue;
      }
      if (put) {
        // Counts delivered puts too: puts 7 and 8 with a done for 7 leave item 8 queued and the
        // next number at 9, so no number in the file is given twice.
        box->nextSeq = std::max(box->nextSeq, put->Seq + 1);
        box->items.push_back(std::move(*put));
      } else {
        delivered.push_back(*done);
      }
    }
    std::sort(delivered.begin(), delivered.end());
    std::erase_if(box->items, [&](const OutboxItem& i) { return std::binary_search(delivered.begin(), delivered.end(), i.Seq); });
    std::stable_sort(box->items.begin(), box->items.end(), [](const OutboxItem& a, const OutboxItem& b) { return a.Seq < b.Seq; });
  }
  if (unreadable > 0) {
    const std::string kept = path + ".bad-" + std::to_string(::time(nullptr));
    std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ec);
    Log::Warning("The online outbox " + path + " had " + std::to_string(unreadable) +
                 " unreadable line(s), skipped (a copy of the file is at " + kept + "); " + std::to_string(box->items.size()) +
                 " queued write(s) kept");
  }
  if (auto r = box->Rewrite(); !r) return Error{r.ErrorMessage()};
  return box;
}

Outbox::~Outbox() {
  if (fd >= 0) ::close(fd);
}

Result<void> Outbox::Rewrite() {
  // The compacted queue goes to a new file that replaces the old one whole.
  const std::string tmp = path + ".tmp";
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return Error{SystemError("cannot write", tmp)};
  std::string data;
  for (const OutboxItem& item : items) data += ItemJson(item).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  // Synced before the rename, so that the final name never points at contents that are not yet on
  // disk. Until the rename the old file stays whole.
  const bool ok = WriteAll(out, data) && ::fsync(out) == 0;
  ::close(out);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) return Error{SystemError("cannot write", tmp)};
  if (int dir = ::open(std::filesystem::path(path).parent_path().empty() ? "." : std::filesystem::path(path).parent_path().c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // The old descriptor still refers to the replaced file; lines appended through it would vanish
  // with it.
  if (fd >= 0) ::close(fd);
  fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return Error{SystemError("cannot open", path)};
  doneLines = 0;
  return {};
}

Result<void> Outbox::Append(const std::string& line, bool sync) {
  if (!WriteAll(fd, line + "\n") || (sync && ::fdatasync(fd) != 0)) return Error{SystemError("cannot write", path)};
  return {};
}

Result<int64_t> Outbox::Put(OutboxItem item) {
  std::lock_guard lock(mutex);
  item.Seq = nextSeq;
  // Memory changes only after the record is on disk, so a failed append leaves the queue and
  // nextSeq as they were.
  if (auto r = Append(ItemJson(item).dump(-1, ' ', false, json::error_handler_t::replace), /*sync=*/true); !r)
    return Error{r.ErrorMessage()};
  ++nextSeq;
  items.push_back(std::move(item));
  return items.back().Seq;
}

std::optional<OutboxItem> Outbox::Front(const std::string& server) const {
  std::lock_guard lock(mutex);
  // Items stay in rising Seq order (Open sorts them, Put appends), so the first match is the
  // oldest.
  for (const OutboxItem& item : items)
    if (item.Server == server) return item;
  return std::nullopt;
}

Result<void> Outbox::Done(int64_t seq) {
  std::lock_guard lock(mutex);
  auto it = std::find_if(items.begin(), items.end(), [&](const OutboxItem& i) { return i.Seq == seq; });
  // An unknown or already finished number is a success, so marking twice does no harm.
  if (it == items.end()) return {};
  items.erase(it);
  // With 10 items left the limit is 256 + 40 = 296, so the file is rewritten once doneLines is
  // 297. A rewrite needs no done record, as the item is already out of the queue.
  if (items.empty() || doneLines > 256 + 4 * items.size()) return Rewrite();
  ++doneLines;
  // Not synced: a done record lost in a crash only sends that write again, which the service
  // answers as a repeat.
  return Append(json{{"done", seq}}.dump(), /*sync=*/false);
}

std::vector<OutboxItem> Outbox::Items() const {
  std::lock_guard lock(mutex);
  return std::vector<OutboxItem>(items.begin(), items.end());
}

size_t Outbox::Size() const {
  std::lock_guard lock(mutex);
  return items.size();
}

}  // namespace engine
