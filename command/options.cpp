#include "command/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

#include "command/errors/command_error.h"
#include "abi/export.h"
#include "module/command_door.h"
#include "command/jobs/job_plan.h"
#include "command/files/file_extension.h"
#include "command/video_formats.h"

namespace {

enum OptionId {
  OPT_RATE = 256,
  OPT_FIELD_ORDER,
  OPT_INVERT_STRIPE,
  OPT_THRESHOLD,
  OPT_RANGE,
  OPT_STRIPE_DOUBLING,
  OPT_DOT_DEINTERLACE,
  OPT_STATS,
  OPT_REPORT,
  OPT_CADENCE,
  OPT_OVERRIDES,
  OPT_VERSION,
  OPT_SALVAGE,
  OPT_JOBS,
  OPT_STRETCH_FRAMES,
  OPT_SEEK,
  OPT_FRAMES,
  OPT_JOB_MAX_FRAMES,
  OPT_JOB_WORKER,
  OPT_JOB_PARENT,
  OPT_CODEC,
  OPT_CRF,
  OPT_PRESET,
  OPT_NO_AUDIO,
};

const option kOptions[] = {
    {"rate", required_argument, nullptr, OPT_RATE},
    {"field-order", required_argument, nullptr, OPT_FIELD_ORDER},
    {"invert-stripe", no_argument, nullptr, OPT_INVERT_STRIPE},
    {"threshold", required_argument, nullptr, OPT_THRESHOLD},
    {"range", required_argument, nullptr, OPT_RANGE},
    {"stripe-doubling", no_argument, nullptr, OPT_STRIPE_DOUBLING},
    {"dot-deinterlace", no_argument, nullptr, OPT_DOT_DEINTERLACE},
    {"stats", required_argument, nullptr, OPT_STATS},
    {"report", required_argument, nullptr, OPT_REPORT},
    {"cadence", required_argument, nullptr, OPT_CADENCE},
    {"overrides", required_argument, nullptr, OPT_OVERRIDES},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"salvage", no_argument, nullptr, OPT_SALVAGE},
    {"jobs", required_argument, nullptr, OPT_JOBS},
    {"stretch-frames", required_argument, nullptr, OPT_STRETCH_FRAMES},
    {"seek", required_argument, nullptr, OPT_SEEK},
    {"frames", required_argument, nullptr, OPT_FRAMES},
    // Between a run and the jobs it starts; not for users, not in --help.
    {"job-max-frames", required_argument, nullptr, OPT_JOB_MAX_FRAMES},
    {"job-worker", no_argument, nullptr, OPT_JOB_WORKER},
    {"job-parent", required_argument, nullptr, OPT_JOB_PARENT},
    {"codec", required_argument, nullptr, OPT_CODEC},
    {"crf", required_argument, nullptr, OPT_CRF},
    {"preset", required_argument, nullptr, OPT_PRESET},
    {"no-audio", no_argument, nullptr, OPT_NO_AUDIO},
    {nullptr, 0, nullptr, 0},
};

int32_t NumberOption(const char* option, const char* text, int32_t low, int32_t high) {
  const std::string_view value(text);
  int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
    throw UsageError(std::string(option) + ": '" + text + "' is not a whole number");
  }
  if (number < low || number > high) {
    throw UsageError(std::string(option) + " " + text + " is out of range (" + std::to_string(low) + " to " +
                     std::to_string(high) + ")");
  }
  return static_cast<int32_t>(number);
}

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

constexpr char kMediaFilesIntro[] =
    "INPUT is a media file (any that FFmpeg's libraries open: .vob, .mpg, .ts, .mkv,\n"
    ".mp4 ...), a YUV4MPEG2 (.y4m) file, or - for standard input; OUTPUT is a .mkv,\n"
    ".mp4, .mov or .nut file (the sound copied), a .y4m file, or - for Y4M on\n"
    "standard output:\n"
    "\n"
    "  cadenzo film.vob film.mkv\n"
    "  ffmpeg -i film.vob -f yuv4mpegpipe - | cadenzo - film.y4m\n";
constexpr char kY4mOnlyIntro[] =
    "INPUT and OUTPUT are YUV4MPEG2 (.y4m) files, or - for standard input and output\n"
    "(this cadenzo was built without FFmpeg's libraries):\n"
    "\n"
    "  ffmpeg -i film.vob -f yuv4mpegpipe - | cadenzo - film.y4m\n";

const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};

}  // namespace

ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back("cadenzo");
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  ParsedCommand parsed;
  CommandOptions& o = parsed.options;
  std::string encodeGiven;  // an option for media output, if one was given
  optind = 0;  // start afresh: the parser keeps its place in globals
  opterr = 0;
  for (;;) {
    const int id = getopt_long(argc, argv.data(), ":hq", kOptions, nullptr);
    if (id == -1) break;
    const std::string given = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
    switch (id) {
      case OPT_RATE: {
        const int32_t rate = NumberOption("--rate", optarg, 0, 1000);
        if (std::find(std::begin(OUTPUT_RATES), std::end(OUTPUT_RATES), rate) == std::end(OUTPUT_RATES)) {
          throw UsageError(std::string("--rate ") + optarg + " is not one of 30, 24, 20, 15, 12, 10");
        }
        o.filter.rate = rate;
        break;
      }
      case OPT_FIELD_ORDER: {
        const std::string order = Lowercase(optarg);
        if (order == "auto") {
          o.fieldOrder = FieldOrderChoice::AUTO;
        } else if (order == "tff") {
          o.fieldOrder = FieldOrderChoice::TOP_FIRST;
        } else if (order == "bff") {
          o.fieldOrder = FieldOrderChoice::BOTTOM_FIRST;
        } else {
          throw UsageError(std::string("--field-order must be auto, tff or bff, not '") + optarg + "'");
        }
        break;
      }
      case OPT_INVERT_STRIPE: o.filter.invertStripe = true; break;
      case OPT_THRESHOLD: o.filter.threshold = NumberOption("--threshold", optarg, 0, THRESHOLD_MAX); break;
      case OPT_RANGE: o.filter.range = NumberOption("--range", optarg, 0, RANGE_MAX); break;
      case OPT_STRIPE_DOUBLING: o.filter.stripeDoubling = true; break;
      case OPT_DOT_DEINTERLACE: o.filter.dotDeinterlace = true; break;
      case OPT_STATS:
        o.statsPath = optarg;
        if (!HasExtension(o.statsPath, {".csv", ".json"})) {
          throw UsageError("--stats: '" + o.statsPath + "' must end in .csv or .json");
        }
        break;
      case OPT_REPORT:
        o.reportPath = optarg;
        if (!HasExtension(o.reportPath, {".svg"})) throw UsageError("--report: '" + o.reportPath + "' must end in .svg");
        break;
      case OPT_JOBS: o.jobs = NumberOption("--jobs", optarg, 1, MAX_JOBS); break;
      case OPT_STRETCH_FRAMES:
        o.stretchFrames = NumberOption("--stretch-frames", optarg, GROUP_FRAMES, 1 << 20);
        if (*o.stretchFrames % GROUP_FRAMES != 0) {
          throw UsageError(std::string("--stretch-frames ") + optarg + " is not a multiple of 5 (whole groups)");
        }
        break;
      case OPT_SEEK: o.seek = NumberOption("--seek", optarg, 0, INT32_MAX - 1); break;
      case OPT_FRAMES: o.frames = NumberOption("--frames", optarg, 1, INT32_MAX); break;
      case OPT_JOB_MAX_FRAMES: o.jobMaxFrames = NumberOption("--job-max-frames", optarg, 1, INT32_MAX); break;
      case OPT_JOB_WORKER: o.jobWorker = true; break;
      case OPT_JOB_PARENT: o.jobParent = NumberOption("--job-parent", optarg, 1, INT32_MAX); break;
      case OPT_CODEC:
        o.encode.codec = Lowercase(optarg);
        if (o.encode.codec != "x264" && o.encode.codec != "ffv1") {
          throw UsageError(std::string("--codec must be x264 or ffv1, not '") + optarg + "'");
        }
        encodeGiven = "--codec";
        break;
      case OPT_CRF:
        o.encode.crf = NumberOption("--crf", optarg, 0, 51);
        encodeGiven = "--crf";
        break;
      case OPT_PRESET:
        o.encode.preset = Lowercase(optarg);
        if (std::find(std::begin(kPresets), std::end(kPresets), o.encode.preset) == std::end(kPresets)) {
          throw UsageError(std::string("--preset must be one of ultrafast, superfast, veryfast, faster, fast, medium, "
                                       "slow, slower, veryslow, placebo, not '") + optarg + "'");
        }
        encodeGiven = "--preset";
        break;
      case OPT_NO_AUDIO:
        o.encode.noAudio = true;
        encodeGiven = "--no-audio";
        break;
      case OPT_CADENCE: {
        const std::string mode = Lowercase(optarg);
        if (mode == "track") {
          o.filter.cadence = CadenceMode::TRACK;
        } else if (mode == "filter") {
          o.filter.cadence = CadenceMode::FILTER;
        } else {
          throw UsageError(std::string("--cadence must be track or filter, not '") + optarg + "'");
        }
        break;
      }
      case OPT_OVERRIDES:
        o.overridesPath = optarg;
        if (!HasExtension(o.overridesPath, {".csv", ".json"})) {
          throw UsageError("--overrides: '" + o.overridesPath + "' must end in .csv or .json");
        }
        break;
      case 'q': o.quiet = true; break;
      case 'h': parsed.action = CommandAction::HELP; return parsed;
      case OPT_VERSION: parsed.action = CommandAction::VERSION; return parsed;
      case OPT_SALVAGE: o.salvage = true; break;
      case ':': throw UsageError(given.substr(0, given.find('=')) + " needs a value");
      default: {
        const std::string name = given.substr(0, given.find('='));
        if (name.starts_with("--") && optopt == 0) {
          // getopt_long takes a unique abbreviation; an ambiguous one lands here too.
          throw UsageError("unknown option " + name + " (cadenzo --help lists them)");
        }
        if (optopt != 0 && !name.starts_with("--")) {
          throw UsageError(std::string("unknown option -") + static_cast<char>(optopt) + " (cadenzo --help lists them)");
        }
        throw UsageError(name + " takes no value");
      }
    }
  }
  // getopt_long moved the operands to the end, in their order.
  std::vector<std::string> operands(argv.begin() + optind, argv.end() - 1);
  if (operands.size() < 2) {
    throw UsageError(operands.empty() ? "missing INPUT and OUTPUT (cadenzo --help shows how)"
                                      : "missing OUTPUT (cadenzo --help shows how)");
  }
  if (operands.size() > 2) throw UsageError("too many arguments: '" + operands[2] + "'");
  o.input = operands[0];
  o.output = operands[1];
  if (o.frames && int64_t{o.seek} + *o.frames > INT32_MAX) {
    throw UsageError("--seek " + std::to_string(o.seek) + " --frames " + std::to_string(*o.frames) +
                     " goes past the last frame number the command counts to");
  }
  CheckOutputKind(o.output, encodeGiven);
  if (o.encode.codec == "ffv1" && (encodeGiven == "--crf" || encodeGiven == "--preset")) {
    throw UsageError(encodeGiven + " is for --codec x264");
  }
  return parsed;
}

std::string UsageText() {
  const FilterTable* table = GetFilterTable();
  const std::string threshold = std::to_string(table->sliderDefaults[0]);
  const std::string range = std::to_string(table->sliderDefaults[1]);
  return "Usage: cadenzo [options] INPUT OUTPUT\n"
         "       cadenzo demo [DIR]\n"
         "       cadenzo join OUTPUT PART...\n"
         "\n"
         "Turns film carried in 30-frame interlaced video (3:2 pulldown) back into film.\n" +
         std::string(MEDIA_FILES ? kMediaFilesIntro : kY4mOnlyIntro) +
         "\n"
         "Options:\n"
         "  --rate N            output frames per second: 30 (every frame, fields rebuilt),\n"
         "                      24 (the default: the redundant frame of every five dropped),\n"
         "                      20, 15, 12 or 10\n"
         "  --cadence track|filter\n"
         "                      track (the default): the command follows the 3:2 cadence\n"
         "                      over a window of groups, takes the verdicts it implies where\n"
         "                      it is stable, and keeps the last frames whole at the end;\n"
         "                      filter: the filter's own decisions, as the editor gets them\n"
         "  --field-order auto|tff|bff\n"
         "                      top or bottom field first; auto (the default) measures the\n"
         "                      first frames' cadence at both orders, the header (It, Ib)\n"
         "                      deciding when the cadence does not tell\n"
         "  --invert-stripe     swap the striped and whole verdicts when rebuilding frames\n"
         "                      (rarely of use; see below)\n"
         "  --threshold N       motion threshold, 0 to " + std::to_string(THRESHOLD_MAX) + " (default: chosen from\n"
         "                      the frame size and the first frames, " + threshold + " for SD). A sample\n"
         "                      counts as moving when it changes by more than 4 x (N + 32) on\n"
         "                      the filter's scale (4096 = white), about (N + 32) / 4.7 steps\n"
         "                      of 8-bit luma: 20 at the default. Raise it when the counts\n"
         "                      reach their cap (4095: a warning says so, as on HD and noisy\n"
         "                      content); lower it when slow motion goes unseen\n"
         "  --range N           border left out of the measure, in pixels on every side,\n"
         "                      less than half the frame (default " + range + "; see below):\n"
         "                      raise it past black borders, logos or noisy edges\n"
         "  --stripe-doubling   rebuild striped parts by doubling lines\n"
         "  --dot-deinterlace   remove combing dot by dot (takes precedence over\n"
         "                      --stripe-doubling)\n"
         "  --stats FILE        per-frame statistics: frame, selfFit, prevFit, measured\n"
         "                      verdict, verdict used, cadence phase, kept or dropped; CSV\n"
         "                      or JSON by the file's extension (.csv, .json)\n"
         "  --overrides FILE    a statistics file (CSV or JSON), edited: each row's used\n"
         "                      (striped, whole) and output (kept, dropped) are forced for\n"
         "                      its frame; empty values force nothing\n"
         "  --report FILE.svg   a picture of the cadence: the two counts of every frame,\n"
         "                      striped and dropped frames, the phase found\n"
         "  --salvage           an input that ends in the middle of a frame: filter and\n"
         "                      write the frames before it, warn once, exit status 0\n"
         "                      (without it nothing is written and the status is 1)\n"
         "  --jobs N            filter in N processes at once, each on a stretch of the\n"
         "                      clip; the output is the same bytes as --jobs 1 (default:\n"
         "                      for a .y4m file, " + std::to_string(DefaultJobs()) + " here, half the processors; else 1)\n"
         "  --stretch-frames N  input frames each job takes at a time, a multiple of 5\n"
         "                      (default: about " + std::to_string(STRETCH_INPUT_BYTES >> 20) + " MiB of input, " + std::to_string(STRETCH_LEAST_FRAMES) + " to " + std::to_string(STRETCH_MOST_FRAMES) + " frames)\n"
         "  --seek N            start at input frame N (from 0): a segment of the whole\n"
         "                      run; it reads the frames around it that the filter needs\n"
         "  --frames M          filter M input frames (default: to the end); the output\n"
         "                      and statistics are what the whole run gives for them\n"
         "  --codec x264|ffv1   the video codec of a media OUTPUT (default x264; ffv1 is\n"
         "                      lossless)\n"
         "  --crf N             x264's quality, 0 (lossless) to 51 (default 18)\n"
         "  --preset NAME       x264's speed: ultrafast, superfast, veryfast, faster, fast,\n"
         "                      medium (the default), slow, slower, veryslow, placebo\n"
         "  --no-audio          leave the input's sound and subtitles out of a media OUTPUT\n"
         "  -q, --quiet         nothing on standard error but errors and warnings (no\n"
         "                      progress line, no notes, no summary)\n"
         "  -h, --help          this text\n"
         "  --version           the filter's version\n"
         "\n"
         "Threshold and range (in the editor the sliders しきい値 and 範囲):\n"
         "  The filter sees luma on a scale of 0 (black) to 4096 (white), so one step of\n"
         "  8-bit video (16 to 235) is about 18.7. It counts only samples that change\n"
         "  between two frames by 4 x (threshold + 32) or more: 384 at the default 64,\n"
         "  about 20 steps of 8-bit luma; each 5 more is about one step more. It goes\n"
         "  up to 32735, where threshold + 32 fills the filter's 16 bits, but from\n"
         "  about 1000 up no change counts and every frame is taken as whole. Raise it\n"
         "  for a noisy or grainy source, whose noise counts as motion and blurs the\n"
         "  verdicts; lower it for a dark or flat one whose counts stay near 0.\n"
         "  The range is the border, in pixels on every side, left out of the measure\n"
         "  (not out of the output): raise it past black bars, a noisy bottom edge or a\n"
         "  burnt-in time code. It must be less than half the frame's width and height;\n"
         "  where fewer than 32 rows or columns would be left inside it, the filter\n"
         "  measures with a narrower border, and a note says so.\n"
         "  --invert-stripe is rarely of use: it is for a source whose fields were\n"
         "  swapped, where the verdicts come out the wrong way round (combed frames at\n"
         "  --rate 30 where they ought to be whole); try --field-order first.\n"
         "\n"
         "Reading the statistics and the picture:\n"
         "  selfFit counts the moving samples where a frame's measured field (its later\n"
         "  one) fits its own other field; prevFit those where the previous frame's\n"
         "  measured field fits it. Neither is better by itself: the higher decides.\n"
         "  prevFit above selfFit marks the frame striped (its fields come from two\n"
         "  film frames), and it is rebuilt with the previous frame's field; equal\n"
         "  counts, 0 and 0 on a still picture among them, mean whole. A wide gap is a\n"
         "  sure verdict, close counts an unsure one. Counts stop at 4095: on a large\n"
         "  frame with much motion both can reach it and read as equal (whole); raise\n"
         "  --threshold to bring them down. Unmeasured frames (dropped ones at 20, 15\n"
         "  and 10) have empty counts.\n"
         "\n"
         "In the editor (Korvid, with the module cadenzo.kvx):\n"
         "  the sliders しきい値 (threshold) and 範囲 (range) are --threshold and\n"
         "  --range; the check boxes 横縞部分を二重化 (double the horizontally striped\n"
         "  parts) and ドット単位解除 (deinterlace dot by dot) are --stripe-doubling and\n"
         "  --dot-deinterlace. The output rate is the rate Korvid saves the video at;\n"
         "  the field order and the stripe inversion are flags Korvid hands the filter.\n"
         "  --stats, --report, --salvage, --jobs, --seek, --frames, the encoding\n"
         "  options (--codec, --crf, --preset, --no-audio), -q and CADENZO_MAX_TIER\n"
         "  have no counterpart there. To install, copy cadenzo.kvx into the folder\n"
         "  that holds Korvid.exe and restart Korvid: it shows\n"
         "  \"Cadenzo\" with two sliders (64, 16) and two check boxes. To build it, on\n"
         "  Debian or in WSL: apt-get install cmake ninja-build g++-mingw-w64-i686,\n"
         "  then cmake --workflow --preset win32; it lands in build/win32/cadenzo.kvx.\n"
         "\n"
         "Y4M: colour spaces 420jpeg, 420mpeg2, 420paldv, 420, 422, 444, mono at 8 bits, and\n"
         "420p, 422p, 444p, mono at 9 to 12 bits (C420p10 and the like); XCOLORRANGE=FULL is\n"
         "taken as full range. The output keeps the input's colour space, depth, size and\n"
         "aspect, its rate scaled to the output rate (30000:1001 at 24 gives 24000:1001),\n"
         "and is progressive. A failed run leaves no partial OUTPUT file.\n"
         "\n"
         "Media files (through FFmpeg's libraries): the first video stream, decoded on\n"
         "the decoder's threads, each frame as decoded (none added or dropped for a rate);\n"
         "8 to 12 bits at 4:2:0, 4:2:2, 4:4:4 and gray as they are, other formats\n"
         "converted; the field order from the stream. Pictures flagged to repeat a field\n"
         "(soft telecine, as on DVDs) are laid out as a player shows them, so that mixed\n"
         "soft and hard telecine is filtered as hard telecine; at --rate 24 a file that\n"
         "is soft telecine throughout is written as its film frames at 24000/1001, and a\n"
         "note says so. A media OUTPUT is progressive at the output rate, with the input's\n"
         "aspect, colour range and colour description, and the input's sound and\n"
         "subtitles copied in sync where the container takes them. A path is always a\n"
         "file, whatever its name.\n"
         "\n"
         "Limits: frames up to 8192 pixels a side and 8192x4320 (8K) pixels in all. Memory\n"
         "does not grow with the clip's length: about 3 GB at 7680x4320 4:2:0, 3.3 GB at\n"
         "the largest frames (8192x4320 4:4:4 at 12 bits).\n"
         "\n"
         "cadenzo join OUTPUT PART... joins the outputs of segments (--seek, --frames) in\n"
         "order into OUTPUT; segments that cover a clip join to the bytes of one run.\n"
         "\n"
         "cadenzo demo [DIR] writes a generated telecined film clip, the film recovered\n"
         "from it, its statistics and its cadence picture into DIR (a new folder by\n"
         "default) and says how much of the film came back bit for bit.\n"
         "\n"
         "Environment: CADENZO_MAX_TIER=scalar|sse2|avx2 caps the instruction set the\n"
         "filter and the conversions use (by default the best the processor has); the\n"
         "output is the same at every tier.\n"
         "\n"
         "Exit status: 0 done, 1 an input or output failed, 2 a usage error, 128 + N\n"
         "stopped by signal N (130 for SIGINT, 143 for SIGTERM), after a line saying how\n"
         "many frames were done.\n";
}
