/*
 * Sends a job its filter settings and the shape of its frames as binary messages, and checks them
 * on arrival. Each kind begins with a magic number of its own, by which the receiver knows it.
 * Flags travel as 0 or 1, and the cadence as 1 for TRACK and 0 for FILTER. A field added to the
 * settings has to be added to the record, the sender and the receiver alike, or the job runs
 * without it.
 */
#include "command/jobs/job_settings.h"

#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// The message: this record, then the two paths' bytes.
struct SettingsRecord {
  uint32_t magic;
  int32_t rate;
  int32_t variableRate;
  int32_t frameEveryField;
  int32_t cadence;
  int32_t topFieldFirst;
  int32_t followFieldOrder;
  int32_t invertStripe;
  int32_t stripeDoubling;
  int32_t dotDeinterlace;
  // The flag keeps an unset threshold apart from one set to 0; the range below works the same way.
  int32_t hasThreshold;
  int32_t threshold;
  int32_t hasRange;
  int32_t range;
  int32_t maxFrames;
  int64_t parent;
  // Lengths in bytes, without a terminating zero. They tell where the first path ends and the
  // second begins.
  uint32_t overridesBytes;
  uint32_t inputBytes;
};

constexpr uint32_t kMagic = 0x4a6f6253;  // "JobS"
// The limit for the sender and also the receiver's buffer size, so a message that was sent is
// never cut on arrival. With Linux's PATH_MAX of 4096 the paths get 8194 bytes together.
constexpr size_t kMostBytes = sizeof(SettingsRecord) + 2 * (PATH_MAX + 1);

struct FramesRecord {
  uint32_t magic;
  int32_t width;
  int32_t height;
  int32_t rate;
  int32_t cadence;
  int32_t buffers;
  int64_t planeBytes;
};

constexpr uint32_t kFramesMagic = 0x4a6f6246;  // "JobF"

bool SendMessage(int channel, const void* bytes, size_t size) {
  ssize_t sent = 0;
  do {
    sent = send(channel, bytes, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

}  // namespace

bool SendJobFrames(int channel, const JobFrames& frames) {
  // The values are matched to the fields by position, so their order must stay that of
  // FramesRecord.
  const FramesRecord record{kFramesMagic,
                            frames.width,
                            frames.height,
                            frames.rate,
                            frames.cadence == CadenceMode::TRACK ? 1 : 0,
                            frames.buffers,
                            frames.planeBytes};
  return SendMessage(channel, &record, sizeof record);
}

bool ReceiveJobFrames(int channel, JobFrames& frames) {
  FramesRecord record{};
  ssize_t got = 0;
  do {
    // Peeking leaves a message of another kind in the channel, for ReceiveJobSettings to take. A
    // longer one is cut to this record's size here and passes the size check, so it is the magic
    // number that tells them apart.
    got = recv(channel, &record, sizeof record, MSG_PEEK);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof record) || record.magic != kFramesMagic) return false;
  do {
    // Takes the message just peeked at off the channel. From here on it is used up, even when the
    // range check below refuses it.
    got = recv(channel, &record, sizeof record, 0);
  } while (got < 0 && errno == EINTR);
  // Sizes must be at least 1, while 0 buffers is a valid count.
  if (record.width < 1 || record.height < 1 || record.planeBytes < 1 || record.buffers < 0) return false;
  const CadenceMode cadence = record.cadence != 0 ? CadenceMode::TRACK : CadenceMode::FILTER;
  frames = {record.width, record.height, record.planeBytes, record.rate, cadence, record.buffers};
  return true;
}

bool SendJobSettings(int channel, const JobSettings& settings) {
  const FilterSettings& f = settings.filter;
  SettingsRecord record{};
  record.magic = kMagic;
  record.rate = f.rate;
  record.variableRate = f.variableRate ? 1 : 0;
  record.frameEveryField = f.frameEveryField ? 1 : 0;
  record.cadence = f.cadence == CadenceMode::TRACK ? 1 : 0;
  record.topFieldFirst = f.topFieldFirst ? 1 : 0;
  record.followFieldOrder = f.followFieldOrder ? 1 : 0;
  record.invertStripe = f.invertStripe ? 1 : 0;
  record.stripeDoubling = f.stripeDoubling ? 1 : 0;
  record.dotDeinterlace = f.dotDeinterlace ? 1 : 0;
  record.hasThreshold = f.threshold ? 1 : 0;
  record.threshold = f.threshold.value_or(0);
  record.hasRange = f.range ? 1 : 0;
  record.range = f.range.value_or(0);
  record.maxFrames = settings.maxFrames;
  record.parent = settings.parent;
  // The file of overrides is sent as a path, since the `overrides` pointer would mean nothing in
  // another process.
  record.overridesBytes = static_cast<uint32_t>(settings.overridesPath.size());
  record.inputBytes = static_cast<uint32_t>(settings.input.size());
  std::vector<char> message(sizeof record);
  std::memcpy(message.data(), &record, sizeof record);
  message.insert(message.end(), settings.overridesPath.begin(), settings.overridesPath.end());
  message.insert(message.end(), settings.input.begin(), settings.input.end());
  // Refused before anything is sent. Both paths share the limit, so one may be longer than
  // PATH_MAX if the other is short enough.
  if (message.size() > kMostBytes) return false;
  return SendMessage(channel, message.data(), message.size());
}

bool ReceiveJobSettings(int channel, JobSettings& settings) {
  std::vector<char> message(kMostBytes);
  ssize_t got = 0;
  do {
    got = recv(channel, message.data(), message.size(), 0);
  } while (got < 0 && errno == EINTR);
  SettingsRecord record{};
  if (got < static_cast<ssize_t>(sizeof record)) return false;
  std::memcpy(&record, message.data(), sizeof record);
  // The lengths must account for every byte received, which keeps the two path reads below inside
  // the message. The sum is made in size_t, so on a 64-bit system two large 32-bit lengths cannot
  // wrap around to a small total. Nothing in `settings` has changed when this fails.
  if (record.magic != kMagic ||
      sizeof record + size_t{record.overridesBytes} + record.inputBytes != static_cast<size_t>(got)) {
    return false;
  }
  FilterSettings& f = settings.filter;
  f.rate = record.rate;
  f.variableRate = record.variableRate != 0;
  f.frameEveryField = record.frameEveryField != 0;
  f.cadence = record.cadence != 0 ? CadenceMode::TRACK : CadenceMode::FILTER;
  f.topFieldFirst = record.topFieldFirst != 0;
  f.followFieldOrder = record.followFieldOrder != 0;
  f.invertStripe = record.invertStripe != 0;
  f.stripeDoubling = record.stripeDoubling != 0;
  f.dotDeinterlace = record.dotDeinterlace != 0;
  f.threshold = record.hasThreshold != 0 ? std::optional<int32_t>(record.threshold) : std::nullopt;
  f.range = record.hasRange != 0 ? std::optional<int32_t>(record.range) : std::nullopt;
  // Clears whatever the caller's struct held; the job has only `overridesPath` to go by.
  f.overrides = nullptr;
  settings.maxFrames = record.maxFrames;
  settings.parent = static_cast<pid_t>(record.parent);
  const char* paths = message.data() + sizeof record;
  settings.overridesPath.assign(paths, record.overridesBytes);
  // The second path starts where the first ends: with lengths 10 and 20 it takes bytes 10 to 29
  // after the record. A length of 0 gives an empty path.
  settings.input.assign(paths + record.overridesBytes, record.inputBytes);
  return true;
}
