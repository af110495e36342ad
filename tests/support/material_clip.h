// Clips of mixed material, 8-bit 4:2:0, made straight in bytes: stretches of
// progressive video with heavy grain (each frame one moment, both fields)
// and of 3:2 telecined film with light grain, each moving a textured picture
// of its own, one after the other as an edit would join them (and a grainy
// capture's noise on every frame, where asked). Every field of
// every frame is known by the moment it shows, so an output frame woven from
// two moments is told by its fields.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct MaterialPart {
  enum Kind { VIDEO, FILM } kind;
  int32_t frames;       // input frames (30 a second)
  int32_t grain;        // temporal noise, +-grain steps of 8-bit luma
  double speed;         // the picture's pan, pixels a moment (a video frame, or a film frame)
  int32_t phase = 0;    // film: the point of the 3:2 cycle it starts at (0..4)
  uint32_t picture = 1; // the texture's seed
  // Noise of the capture, added to every frame as it is woven (+-steps): the
  // fields 3:2 shows twice then differ by it too.
  int32_t captureGrain = 0;
};

class MaterialClip {
 public:
  MaterialClip(int32_t width, int32_t height, const std::vector<MaterialPart>& parts, bool topFieldFirst = true);
  const std::vector<std::vector<uint8_t>>& Frames() const { return frames_; }
  // The Y4M stream of the clip (30000:1001, the order's interlace tag).
  std::string Y4m() const;
  // Of the frames of a Y4M file the command wrote: how many are woven from
  // two moments (their two fields are fields of the clip that show different
  // moments). Frames with a field not found in the clip are not counted.
  int32_t WovenFromTwo(const std::filesystem::path& output) const;

 private:
  int32_t width_, height_;
  bool topFieldFirst_;
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<int32_t> topMoment_, bottomMoment_;
};
