// Tells soft telecine from the pictures of an MPEG-2 video stream without
// decoding them: each picture coding extension says whether the picture is
// coded progressive and whether it repeats its first field.
#pragma once

#include <cstdint>
#include <span>

struct PictureFlagCount {
  int64_t pictures = 0;
  int64_t progressive = 0;     // coded as one instant (progressive_frame)
  int64_t repeatField = 0;     // progressive, with its first field shown again
  bool progressiveSequence = false;

  // Every picture progressive and some of them repeating a field: film
  // carried as its own frames, for a player to lay out as 3:2.
  bool SoftThroughout() const {
    return pictures > 0 && !progressiveSequence && progressive == pictures && repeatField > 0;
  }
};

// Adds the pictures of one packet of an MPEG-2 elementary stream.
void CountPictureFlags(std::span<const uint8_t> packet, PictureFlagCount& count);
