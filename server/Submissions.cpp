/*
 * Holds what the checked-score path needs on its way from a submission to its verdict: the Redis
 * key a waiting submission is kept under, the build ID read from a round's first lines, and the
 * script call that settles it. The verifier reads the build first to pick a game program, then
 * hands over its verdict with the same board and submission.
 */
#include "server/Submissions.h"

#include <cctype>

#include "server/Scripts.h"

namespace croquet::server {

std::string PendingKey(const std::string& board, const std::string& submission) {
  return "lb:{" + board + "}:pending:" + submission;
}

std::optional<std::string> RoundBuild(std::string_view file, std::string& error) {
  constexpr std::string_view magic = "croquet-round 1\n", word = "build ";
  if (file.substr(0, magic.size()) != magic) {
    error = "the body is not a round file (it does not begin with \"croquet-round 1\")";
    return std::nullopt;
  }
  file.remove_prefix(magic.size());
  const size_t end = file.find('\n');
  // `end` counts from after the first line, so "build 1.2" gives 9 and the ID is the 3 characters
  // from 6. IDs run from 1 to 128 bytes.
  if (file.substr(0, word.size()) != word || end == std::string_view::npos || end <= word.size() || end > word.size() + 128) {
    error = "the round file names no build";
    return std::nullopt;
  }
  std::string build(file.substr(word.size(), end - word.size()));
  for (unsigned char c : build)
    if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.')) {
      error = "the round file's build is not a build ID";
      return std::nullopt;
    }
  return build;
}

RedisResult ApplyVerdict(RedisConnection& redis, const std::string& board, const std::string& submission, const Verdict& verdict,
                         int keptRounds, int64_t now) {
  static const std::string source = scripts::Verdict();
  static const std::string sha1 = ScriptDigest(source);
  const std::string key = "lb:{" + board + "}";
  // The five keys share the board's hash tag, so a Redis cluster keeps them in one slot, as a
  // script needs.
  return redis.Script(
      source, sha1, {PendingKey(board, submission), key, key + ":entries", key + ":seq", key + ":rounds"},
      {verdict.Accept ? "accept" : "refuse", verdict.Reason, verdict.Round, std::to_string(now), std::to_string(keptRounds)});
}

}  // namespace croquet::server
