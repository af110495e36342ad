/*
 * Passes each frame from source to sink through one reused buffer, numbering from 0 and telling
 * the observer after each write.
 */
#include "command/pipeline/film_copy.h"

#include <vector>

StreamResult CopyFrames(VideoSource& reader, VideoSink& writer, const StreamObserver& observer) {
  writer.Begin(reader.Header(), reader.Header().rate);
  std::vector<uint8_t> bytes(reader.Layout().frameBytes);
  StreamResult result;
  while (reader.ReadFrame(bytes)) {
    writer.WriteFrame(bytes);
    FrameRecord record{};
    record.frame = static_cast<int32_t>(result.framesIn++);
    record.kept = true;
    if (observer.frameDone) observer.frameDone(record);
  }
  // Finishing comes before streamDone, so an error thrown here leaves it untold.
  writer.Finish();
  if (observer.streamDone) observer.streamDone(static_cast<int32_t>(result.framesIn));
  result.framesOut = writer.FramesWritten();
  return result;
}
