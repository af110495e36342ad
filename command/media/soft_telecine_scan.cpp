/*
 * Looks through a packet for MPEG-2 extension start codes and adds what the sequence and picture
 * coding extensions say to the caller's running counts.
 */
#include "command/media/soft_telecine_scan.h"

namespace {

constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kSequenceExtension = 1;
constexpr uint8_t kPictureCodingExtension = 8;

}  // namespace

void CountPictureFlags(std::span<const uint8_t> packet, PictureFlagCount& count) {
  const size_t size = packet.size();
  // The furthest byte read is bytes[4], at `at` + 8, so an extension cut off by the packet's end
  // is passed over.
  for (size_t at = 0; at + 8 < size; ++at) {
    if (packet[at] != 0 || packet[at + 1] != 0 || packet[at + 2] != 1 || packet[at + 3] != kExtensionStartCode) {
      continue;
    }
    const uint8_t* bytes = packet.data() + at + 4;
    const uint8_t kind = bytes[0] >> 4;
    if (kind == kSequenceExtension) {
      count.progressiveSequence = (bytes[1] & 0x08) != 0;
    } else if (kind == kPictureCodingExtension) {
      // 4 bits of kind, 16 of f_code, 2 of DC precision, 2 of picture
      // structure; then top_field_first .. repeat_first_field, 420 type; then
      // progressive_frame.
      const bool repeatFirstField = (bytes[3] & 0x02) != 0;
      const bool progressiveFrame = (bytes[4] & 0x80) != 0;
      ++count.pictures;
      if (progressiveFrame) ++count.progressive;
      if (progressiveFrame && repeatFirstField) ++count.repeatField;
    }
    // With the loop's own step this passes five bytes: the start code and the byte with the kind.
    at += 4;
  }
}
