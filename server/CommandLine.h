// The command lines of croquet-server and croquet-verifier: options come as "--name value" pairs,
// and what is wrong is said on standard error, after the program's name.
#pragma once

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "server/Redis.h"

namespace croquet::server {

struct CommandLine {
  const char* program;  // "croquet-server"
  const char* usage;

  // Calls `option(name, value)` for each pair, in order; it returns false where the value is not
  // one its option takes (having said why). --help prints the usage and ends the program.
  template <class F>
  bool Pairs(int argc, char** argv, F option) const {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--help") {
        std::cout << usage;
        std::exit(0);
      }
      if (i + 1 >= args.size()) {
        std::cerr << program << ": unknown option or missing value: " << args[i] << "\n" << usage;
        return false;
      }
      const std::string& name = args[i];
      if (!option(name, args[++i])) return false;
    }
    return true;
  }

  bool Fail(const std::string& what) const {
    std::cerr << program << ": " << what << "\n";
    return false;
  }

  bool UnknownOption(const std::string& name) const {
    std::cerr << program << ": unknown option: " << name << "\n" << usage;
    return false;
  }

  // `text` as a whole number from lo to hi.
  bool WholeNumber(const std::string& name, const std::string& text, int lo, int hi, int& out) const {
    try {
      size_t used = 0;
      const int n = std::stoi(text, &used);
      if (used == text.size() && n >= lo && n <= hi) {
        out = n;
        return true;
      }
    } catch (...) {
    }
    return Fail(name + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  }

  // `text` as HOST:PORT.
  bool HostAndPort(const std::string& name, const std::string& text, RedisAddress& out) const {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return Fail(name + " takes HOST:PORT");
    out.host = text.substr(0, colon);
    return WholeNumber(name + "'s port", text.substr(colon + 1), 1, 65535, out.port);
  }
};

}  // namespace croquet::server
