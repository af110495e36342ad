/*
 * Runs one segment through FilterStream and routes its records and cadence phases. The stretch
 * tells the pipeline which input frames to take and which frames to write, and the observer's
 * callbacks fill `phases` while the stream runs. In TRACK mode phases come from the records, in
 * the other modes from the pipeline's own progress.
 */
#include "command/jobs/segment.h"

// Rounds up, so with G = GROUP_FRAMES frame G gives 1 and G + 1 gives 2. The sum is 64-bit because
// a frame near INT32_MAX would overflow.
int32_t GroupAtOrAfter(int32_t frame) { return static_cast<int32_t>((int64_t{frame} + GROUP_FRAMES - 1) / GROUP_FRAMES); }

CadencePhases PhasesOf(const Segment& segment) {
  return CadencePhases(GroupAtOrAfter(segment.first),
                       segment.end ? std::optional<int32_t>(GroupAtOrAfter(*segment.end)) : std::nullopt);
}

StreamResult FilterSegment(const FilterSettings& settings, const Segment& segment, VideoSource& reader,
                           VideoSink& writer, CadencePhases& phases,
                           const std::function<void(const FrameRecord&)>& recordDone,
                           const std::function<void(const FrameRecord&)>& frameKept) {
  const StretchFrames frames = StretchInput(segment.first, segment.end, settings.rate, settings.cadence);
  StreamStretch stretch;
  stretch.first = segment.first;
  stretch.end = segment.end;
  stretch.inputEnd = frames.inputEnd;
  stretch.maxFrames = segment.maxFrames;
  stretch.writeHeader = segment.writeHeader;
  stretch.inputQueueFrames = segment.inputQueueFrames;
  // A given inputFirst means the reader already stands there; skipping again would lose frames.
  if (segment.inputFirst) {
    stretch.inputFirst = *segment.inputFirst;
  } else {
    stretch.inputFirst = frames.inputFirst;
    reader.SkipFrames(frames.inputFirst);
  }
  StreamObserver observer;
  observer.frameKept = frameKept;
  if (settings.cadence == CadenceMode::TRACK) {
    // The tracked phase of each group comes with its first frame's record.
    observer.frameDone = [&](const FrameRecord& record) {
      if (record.frame % GROUP_FRAMES == 0) phases.Add(record.phase);
      recordDone(record);
    };
  } else {
    observer.frameDone = recordDone;
    observer.frameRun = [&](int32_t frame) { phases.FrameDone(frame); };
    observer.streamDone = [&](int32_t frameCount) { phases.Finish(frameCount); };
  }
  return FilterStream(reader, writer, settings, observer, stretch);
}
