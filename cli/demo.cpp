/*
 * Generates film frames, telecines them into video and passes each video frame through the filter
 * in an editor, then searches the film for a picture equal to the output. Each row joins that
 * result with the score and verdict read straight from the filter's cache, so the read has to
 * follow Process for the same frame.
 */
#include "cli/demo.h"

#include <cstdio>

#include "cli/film_clip.h"
#include "editor/editor.h"
#include "host/filter_table.h"
#include "host/module_state.h"
#include "analysis/field_fit.h"

int RunDemo(const std::vector<std::string>&) {
  constexpr int32_t width = 320, height = 240;
  const std::vector<Picture> film = GenerateFilm(width, height, 14);
  const std::vector<TelecinedFrame> video = Telecine(film, width, height, true, 0);
  std::vector<std::vector<YcPixel>> pictures;
  for (const TelecinedFrame& frame : video) pictures.push_back(frame.picture);
  ClipSource clip(width, height, pictures);
  Editor editor(GetFilterTable(), clip);

  std::printf("frame  fields  selfFit  prevFit  verdict      output\n");
  int matched = 0;
  for (int32_t n = 0; n < clip.FrameCount(); ++n) {
    editor.Process(n, PROC_FLAG_FIELD_ORDER);
    const std::vector<YcPixel> output = editor.Output();
    // Stays -1 when no film frame equals the output; 0 would not do, as it is a valid frame
    // number.
    int32_t filmFrame = -1;
    for (int32_t f = 0; f < static_cast<int32_t>(film.size()); ++f) {
      // YcPixel has no equality operator, so the samples are compared one by one. A single
      // differing sample rules the film frame out, and the search ends at the first match.
      if (std::equal(output.begin(), output.end(), film[f].begin(), [](const YcPixel& a, const YcPixel& b) {
            return a.y == b.y && a.cb == b.cb && a.cr == b.cr;
          })) {
        filmFrame = f;
        break;
      }
    }
    if (filmFrame >= 0) ++matched;
    const int32_t score = FrameScores[n];
    std::printf("%5d   %2d/%-2d  %7d  %7d  %-11s  %s%d\n", n, video[n].topFilmFrame, video[n].bottomFilmFrame,
                SelfFitOf(score), PrevFitOf(score), (FrameFlags[n] & FLAG_STRIPED) ? "striped" : "whole",
                filmFrame >= 0 ? "film frame " : "not a film frame", filmFrame >= 0 ? filmFrame : 0);
  }
  std::printf("%d of %d frames are film frames, bit for bit\n", matched, clip.FrameCount());
  return 0;
}
