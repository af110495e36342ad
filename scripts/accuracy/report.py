"""The report: Markdown tables of every system's outcomes, per group (and
per clip with --details), and the seconds each system took."""

from accuracy.clip_set import GROUPS
from accuracy.score import Outcome


def pct(part, whole):
    return f"{100.0 * part / whole:.2f}%" if whole else "-"


def print_tables(results, systems, groups, details):
    film_groups = [g for g in GROUPS if GROUPS[g].film and g in groups]
    video_groups = [g for g in GROUPS if not GROUPS[g].film and g in groups]
    if any(g in film_groups for g in ("camera", "x264")):
        print("\n### Real camera content (lossless and x264 together)\n")
        print("| system | film frames | recovered bit for bit | recovered (floor) | missing | doubled | combed |")
        print("|---|---|---|---|---|---|---|")
        for system in systems:
            total = Outcome()
            for (s, clip), o in results.items():
                if s == system and clip.group in ("camera", "x264"):
                    total.add(o)
            if total.out == 0 and total.film == 0:
                continue  # a group's own system, run elsewhere only
            print(f"| {system} | {total.film} | {total.exact} ({pct(total.exact, total.film)}) | "
                  f"{total.near} ({pct(total.near, total.film)}) | {total.missing} | {total.doubled} | "
                  f"{total.combed} |")
    for group in film_groups:
        print(f"\n### {GROUPS[group].title}\n")
        hd = GROUPS[group].psnr
        head = "| system | clip | film frames | bit for bit | floor | missing | doubled | combed |"
        if hd:
            head += " mean PSNR | worst |"
        print(head)
        print("|---" * (head.count("|") - 1) + "|")
        for system in systems:
            clips = sorted((c for (s, c) in results if s == system and c.group == group), key=lambda c: c.name)
            if not clips:
                continue  # a group's own system, run elsewhere only
            rows = [(c.name, results[(system, c)]) for c in clips] if (hd or details) else []
            total = Outcome()
            for c in clips:
                total.add(results[(system, c)])
            if not hd:
                rows.append(("all", total))
            for name, o in rows:
                line = (f"| {system} | {name} | {o.film} | {o.exact} | {pct(o.near, o.film)} | {o.missing} | "
                        f"{o.doubled} | {o.combed} |")
                if hd:
                    mean = sum(o.psnrs) / len(o.psnrs) if o.psnrs else 0
                    line += f" {mean:.2f} dB | {min(o.psnrs) if o.psnrs else 0:.2f} dB |"
                print(line)
                if details and o.lost:
                    print(f"|  | missing at input frames {', '.join(map(str, o.lost[:40]))} | | | | | | |")
    for group in video_groups:
        print(f"\n### {GROUPS[group].title}\n")
        print("| system | clip | frames out | film frames | film recovered | intact frames out | combed / rewoven "
              "| of them 30p |")
        print("|---|---|---|---|---|---|---|---|")
        for system in systems:
            for clip in sorted((c for (s, c) in results if s == system and c.group == group),
                               key=lambda c: c.name):
                o = results[(system, clip)]
                film = f"{o.near} of {o.film}" if o.film else "-"
                print(f"| {system} | {clip.name} | {o.out} | {o.film or '-'} | {film} | {o.intact} | {o.combed} | "
                      f"{o.combed_video} |")
    print("\nSeconds (all clips, reading and checking included): " +
          ", ".join(f"{s} {sum(o.seconds for (t, c), o in results.items() if t == s):.1f}" for s in systems))
