/*
 * Rebuilds frames from pictures whose fields may repeat or come in either order. Push stores a
 * picture under a running number and queues a time for each of its fields; fields_ answers with
 * pairs of picture numbers, and Weave joins each pair into a frame, using up two queued times.
 * Finish turns a field left waiting into the last frame.
 */
#include "gstreamer/picture_fields.h"

#include <algorithm>
#include <cstring>

PictureFields::PictureFields(const Y4mHeader& header, bool topFirst)
    : header_(header), layout_(PlaneLayoutOf(header)), topFirst_(topFirst), fields_(topFirst) {}

PictureFields::Frame PictureFields::Weave(const FieldPair& pair) {
  const std::vector<uint8_t>& first = pictures_.at(pair.first);
  const std::vector<uint8_t>& second = pictures_.at(pair.second);
  // A copy, since the stored picture may be needed again for a later pair.
  Frame frame{first, -1, -1};
  if (pair.first != pair.second) {
    // The rows of the parity shown second, chroma rows by their own parity
    // as each field keeps its own chroma, from the second picture.
    const size_t bytes = static_cast<size_t>(layout_.bytesPerSample);
    struct Plane {
      size_t offset;
      size_t rowBytes;
      int32_t rows;
    };
    std::vector<Plane> planes = {{0, size_t(header_.width) * bytes, header_.height}};
    for (int32_t c = 1; c < layout_.planes; ++c) {
      planes.push_back({layout_.lumaBytes + size_t(c - 1) * layout_.chromaBytes, size_t(layout_.chromaWidth) * bytes,
                        layout_.chromaHeight});
    }
    // With the top field first, rows 1, 3, 5 and so on come from the second picture, and rows 0,
    // 2, 4 stay from the first.
    const int32_t secondParity = topFirst_ ? 1 : 0;
    for (const Plane& plane : planes) {
      for (int32_t y = secondParity; y < plane.rows; y += 2) {
        const size_t at = plane.offset + plane.rowBytes * size_t(y);
        std::memcpy(frame.planes.data() + at, second.data() + at, plane.rowBytes);
      }
    }
  }
  // The frame starts at its first field's time; the second's is discarded. The last frame may have
  // just one time queued, hence both checks.
  if (!fieldTimes_.empty()) {
    frame.pts = fieldTimes_.front();
    fieldTimes_.pop_front();
  }
  if (!fieldTimes_.empty()) fieldTimes_.pop_front();
  frame.duration = fieldTime_ >= 0 ? 2 * fieldTime_ : -1;
  return frame;
}

std::vector<PictureFields::Frame> PictureFields::Push(std::vector<uint8_t> planes, int64_t pts, int64_t fieldTime,
                                                      bool topFieldFirst, int32_t repeatedFields) {
  const int64_t number = next_++;
  pictures_[number] = std::move(planes);
  fieldTime_ = fieldTime;
  // At pts 100 and field time 20, one repeated field queues 100, 120 and 140. Unknown times are
  // queued as -1 to keep the queue in step with the fields.
  for (int32_t field = 0; field < 2 + std::clamp(repeatedFields, 0, 4); ++field) {
    fieldTimes_.push_back(pts >= 0 && fieldTime >= 0 ? pts + field * fieldTime : -1);
  }
  std::vector<Frame> frames;
  for (const FieldPair& pair : fields_.Push(number, topFieldFirst, repeatedFields)) frames.push_back(Weave(pair));
  // Only the picture whose field waits is asked for again.
  const int64_t keep = fields_.Waiting().value_or(number + 1);
  pictures_.erase(pictures_.begin(), pictures_.lower_bound(keep));
  return frames;
}

std::optional<PictureFields::Frame> PictureFields::Finish() {
  const std::optional<FieldPair> last = fields_.Finish();
  if (!last) return std::nullopt;
  Frame frame = Weave(*last);
  // Cleared only after weaving, which reads both; the picture numbers carry on from where they
  // were.
  pictures_.clear();
  fieldTimes_.clear();
  return frame;
}
