/*
 * Puts what a run found into words and writes it to the stream given, each message on a line of
 * its own. Nothing is measured here: callers bring the confidences, stretches, advice and counts,
 * and the functions pick the wording that fits them, or stay silent. SayContent and SayFieldOrder
 * read a ContentStretches, whose Finish must have been called first, or a stretch still open at
 * the clip's end goes unmentioned.
 */
#include "command/report/run_notes.h"

#include <algorithm>
#include <iterator>

#include "command/cadence/content.h"

namespace {

const char* OrderName(bool topFieldFirst) { return topFieldFirst ? "top field first" : "bottom field first"; }

std::string HeaderSays(const Y4mHeader& header) {
  // A tag of 0 stands for none; another is appended as a character, so 'b' reads "says Ib".
  return header.interlaceTag == 0 ? "does not give the field order" : std::string("says I") + header.interlaceTag;
}

bool HeaderGivesOrder(const Y4mHeader& header) {
  // Any other value counts as giving no order, which sends OrderLine to its last wording when the
  // cadence did not tell either.
  return header.interlace == Interlace::TOP_FIRST || header.interlace == Interlace::BOTTOM_FIRST;
}

// The order taken and why.
std::string OrderLine(const NotedInput& input, const FirstFramesTold& told, const std::string& frames) {
  const Y4mHeader& header = input.header;
  const std::string said = input.orderSaid.empty() ? HeaderSays(header) : input.orderSaid;
  const std::string given = std::string(input.orderGivenBy) + " " + said;
  char confidence[96];
  std::snprintf(confidence, sizeof confidence, "cadence confidence %.2f top first, %.2f bottom first",
                told.confidenceTop, told.confidenceBottom);
  std::string line = OrderName(told.topFieldFirst);
  if (told.orderMeasured) {
    line += std::string(", measured from the cadence of ") + frames + " (" + confidence + ")";
    // The source is quoted only where it does not back the measured order. headerTop is also false
    // for a header that gives no order, so HeaderGivesOrder must be asked as well, or a measured
    // bottom field first would seem to agree with it.
    const bool headerTop = header.interlace == Interlace::TOP_FIRST;
    if (!HeaderGivesOrder(header) || headerTop != told.topFieldFirst) line += ", though the " + given;
  } else if (HeaderGivesOrder(header)) {
    line += std::string(", from the ") + input.orderGivenBy + (input.orderSaid.empty() ? "" : ", which " + said) +
            " (the cadence of " + frames + " does not tell: " + confidence + ")";
  } else {
    // This wording names top field first outright, so told.topFieldFirst must be true here; with
    // false the line would contradict its own beginning.
    line += std::string(": the ") + given + " and the cadence of " + frames + " does not tell (" + confidence +
            "), so taking top field first (--field-order bff for the other)";
  }
  return line;
}

// The warning for the stretches whose verdicts the count cap decided, with
// what higher thresholds were measured to do there.
void SayCapDecided(std::FILE* messages, const std::string& name, const std::vector<FrameStretch>& stretches,
                   int32_t threshold, const CapAdvice& advice) {
  std::string measured;
  // `measured` is asked first because without it the other two fields hold only their defaults,
  // which would end in the silent return below and lose the warning.
  if (!advice.measured) {
    measured = "the input cannot be read again to measure a higher threshold there";
  } else if (advice.tellsApart) {
    measured = "measured there, --threshold " + std::to_string(*advice.tellsApart) +
               " tells their fields apart and shows their 3:2 cadence";
  } else if (advice.noneTellsApart) {
    // The run's own threshold may lie above the ladder's last step, so the larger of the two is
    // named as the limit.
    measured = "measured there, no threshold up to " +
               std::to_string(std::max(threshold, THRESHOLD_LADDER[std::size(THRESHOLD_LADDER) - 1])) +
               " tells their fields apart";
  } else {
    return;  // higher thresholds tell them apart and show no cadence: the cap hid none
  }
  std::fprintf(messages,
               "cadenzo: warning: %s: in frames %s the count cap (4095) decided the verdicts of a quarter of the "
               "frames or more at threshold %d (both counts at the cap, read as equal); %s\n",
               name.c_str(), FrameStretches(stretches).c_str(), threshold, measured.c_str());
}

}  // namespace

void SayFirstFrames(std::FILE* messages, const NotedInput& input, const FirstFramesTold& told, int32_t rate) {
  const Y4mHeader& header = input.header;
  const char* name = input.name.c_str();
  // Frames count from 0, so 100 measured read "frames 0-99"; the max keeps a count of 0 from
  // giving a negative end.
  const std::string frames = "frames 0-" + std::to_string(std::max(0, told.framesMeasured - 1));
  // One line: the order taken and why, the threshold chosen.
  std::string line = told.orderAuto ? OrderLine(input, told, frames) : "";
  if (told.thresholdAuto) {
    if (!line.empty()) line += "; ";
    line += "threshold " + std::to_string(told.threshold) + " for " + std::to_string(header.width) + "x" +
            std::to_string(header.height) + " (--threshold N to set it)";
  }
  // With both the order and the threshold set by the user the line stays empty, and nothing is
  // written.
  if (!line.empty()) std::fprintf(messages, "cadenzo: %s: %s\n", name, line.c_str());
  // Compared exactly, so a rate of the same value in other terms, such as 48:2, does not count as
  // film here.
  const bool film24 =
      (header.rate.num == 24000 && header.rate.den == 1001) || (header.rate.num == 24 && header.rate.den == 1);
  // Asked only when the order was to be measured, since the confidences judged here come from that
  // measurement. The speeds named are 24 frames a second cut by rate / 30: 24 * 24 / 30 = 19.2 and
  // 24 * 12 / 30 = 9.6.
  if (told.orderAuto && film24 && rate != 30 && LooksProgressive(told.confidenceTop, told.confidenceBottom)) {
    std::fprintf(messages,
                 "cadenzo: notice: %s is already progressive film (%d:%d, no combing in %s): at --rate %d the "
                 "command would write %s frames a second; --rate 30 keeps every frame as it is\n",
                 name, static_cast<int>(header.rate.num), static_cast<int>(header.rate.den), frames.c_str(), rate,
                 rate == 24 ? "19.2" : rate == 12 ? "9.6" : "fewer");
  }
}

void SayFieldOrder(std::FILE* messages, const std::string& name, const ContentStretches& content, bool quiet) {
  const auto orderName = [](bool top) { return top ? "top field first" : "bottom field first"; };
  // `quiet` silences this note alone; the warning further down is written regardless.
  if (!quiet && !content.OrderChanges().empty()) {
    std::string text;
    const size_t most = 6;
    for (size_t i = 0; i < content.OrderChanges().size() && i < most; ++i) {
      if (i > 0) text += ", ";
      text += std::string(orderName(content.OrderChanges()[i].second)) + " from frame " +
              std::to_string(content.OrderChanges()[i].first);
    }
    // Keeps the line short on a clip that changes often: of 8 changes the first six are listed,
    // then "and 2 more changes".
    if (content.OrderChanges().size() > most) {
      text += " and " + std::to_string(content.OrderChanges().size() - most) + " more changes";
    }
    std::fprintf(messages, "cadenzo: %s: the field order followed through the clip, as the repeated fields show it: %s\n",
                 name.c_str(), text.c_str());
  }
  // ContentStretches gathers these only when the order is not followed, so a run that follows the
  // content never gets this warning.
  if (!content.OtherOrder().empty()) {
    // The order shown is the negation of TopFieldFirst, since a stretch is gathered only where the
    // fields contradict it; the option quoted is the one in force.
    std::fprintf(messages,
                 "cadenzo: warning: %s: the fields of frames %s show %s, against --field-order %s (--field-order auto "
                 "follows the order the content shows)\n",
                 name.c_str(), FrameStretches(content.OtherOrder()).c_str(), orderName(!content.TopFieldFirst()),
                 content.TopFieldFirst() ? "tff" : "bff");
  }
}

void SayContent(std::FILE* messages, const std::string& name, const ContentStretches& content, int32_t threshold,
                const CapAdvice& advice) {
  // Filled only for a tracked cadence. What is said of these frames depends on the rate, because a
  // variable rate keeps them all while a fixed one still drops some.
  if (!content.NoCadence().empty()) {
    std::fprintf(messages,
                 "cadenzo: %s: no 3:2 cadence in frames %s (interlaced video or progressive frames): %s\n",
                 name.c_str(), FrameStretches(content.NoCadence()).c_str(),
                 content.VariableRate() ? "every frame is kept there, at its own time"
                                        : "frames whose two fields show one moment are kept whole there, the "
                                          "others take the measured verdicts; --rate vfr keeps every frame of "
                                          "them, at its own time, beside the film, and --dot-deinterlace removes "
                                          "the combing of interlaced video dot by dot");
  }
  // Independent of the note above: a clip may get both, and SayCapDecided may still decide to say
  // nothing.
  if (!content.CapDecided().empty()) SayCapDecided(messages, name, content.CapDecided(), threshold, advice);
}

void SayIrregularTimes(std::FILE* messages, const std::string& name, const std::string& what, int64_t frame,
                       int64_t count) {
  // `what` stands right after "timestamps", so it must be a phrase with a plural verb that
  // completes the sentence.
  std::fprintf(messages,
               "cadenzo: warning: %s: the stream's timestamps %s at frame %lld (%lld %s in all): the output's "
               "times go on from the frame before\n",
               name.c_str(), what.c_str(), static_cast<long long>(frame), static_cast<long long>(count),
               count == 1 ? "place" : "places");
}

void SayCutShort(std::FILE* messages, const std::string& name, const Y4mReader::CutShort& cut, size_t frameBytes) {
  const std::string bytes = std::to_string(frameBytes);
  // When the FRAME line itself is cut, none of the picture has been read, so the whole frame size
  // is given as missing and bytesMissing is not used.
  const std::string missing = cut.inFrameLine ? "its FRAME line ends early, all " + bytes + " bytes missing"
                                              : std::to_string(cut.bytesMissing) + " of " + bytes + " bytes missing";
  // cut.frame serves twice: as frames count from 0, the number of the cut frame is also how many
  // came before it, so with frame 12 cut, the 12 frames 0-11 are filtered.
  std::fprintf(messages, "cadenzo: warning: %s: frame %lld is cut short (%s); the %lld frames before it are filtered\n",
               name.c_str(), static_cast<long long>(cut.frame), missing.c_str(), static_cast<long long>(cut.frame));
}

void SayJobsInOnePipeline(std::FILE* messages, int32_t jobs) {
  std::fprintf(messages, "cadenzo: --jobs %d: a media file in or out is filtered in one pipeline\n", jobs);
}
