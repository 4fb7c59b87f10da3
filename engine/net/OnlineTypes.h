// The records the online platform stand-in exchanges with the game: users, leaderboard entries,
// achievement definitions and progress, and the reply every request gets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct OnlineUser {
  uint64_t ID = 0;
  std::string DisplayName;
};

struct LeaderboardEntry {
  int32_t Rank = 0;  // 1 for the best score; ties go to the earlier entry
  int64_t Score = 0;
  int64_t Timestamp = 0;  // seconds since 1970 (UTC) when the score was stored
  std::vector<uint8_t> ExtraData;
  OnlineUser User;
  /// The entry keeps the round that reached its score (a ghost to play against).
  bool HasRound = false;
};

/// What a service that checks scores said last of the player's round on a leaderboard.
struct RoundSubmission {
  enum class State : uint8_t { Pending, Accepted, Refused };
  State Status = State::Pending;
  int64_t Score = 0;
  /// Why it was refused, for the player.
  std::string Reason;
};

/// Whose entries a read lists. The stand-in knows no friends: every player counts.
enum class LeaderboardFilter : uint8_t { AllPlayers };
/// Where a read starts: at rank 1, or so that the viewing user's entry is in the middle.
enum class LeaderboardStartAt : uint8_t { Top, CenteredOnViewer };

enum class AchievementType : uint8_t { Simple = 1, Count = 2 };

struct AchievementDefinition {
  std::string Name;
  AchievementType Type = AchievementType::Simple;
  uint64_t Target = 1;  // count achievements unlock when their count reaches it
};

struct AchievementProgress {
  std::string Name;
  uint64_t Count = 0;
  bool IsUnlocked = false;
  int64_t UnlockTime = 0;  // seconds since 1970 (UTC); 0 when never unlocked
};

struct PlatformError {
  int Code = 0;
  std::string Message;
};

/// The answer to one request. A failed request has `IsError` set and its `Error` filled, and
/// carries no data; `Data` may also be absent without an error (a reply that lost its list).
template <class T>
struct PlatformReply {
  bool IsError = false;
  PlatformError Error;
  std::optional<T> Data;
};

/// Request kinds, for counting and for injecting failures in tests.
enum class PlatformRequest : uint8_t {
  ReadEntries,
  WriteEntry,
  AchievementDefinitions,
  AchievementProgress,
  UnlockAchievement,
  AddAchievementCount,
  SubmitRound,
  ReadRound,
};
inline constexpr int kPlatformRequestKinds = 8;

/// One issued request as the stand-in saw it: the leaderboard or achievement name, and the limit,
/// score or amount it carried.
struct PlatformRequestRecord {
  PlatformRequest Kind = PlatformRequest::ReadEntries;
  std::string Name;
  int64_t Amount = 0;
  LeaderboardStartAt StartAt = LeaderboardStartAt::Top;
};

}  // namespace engine
