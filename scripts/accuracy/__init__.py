"""The accuracy benchmark's parts: the frames (Y4M, fields, PSNR), the shots
and clips made from photographs, the clip set, the systems run on them, the
scoring of their output and the report. scripts/bench_accuracy.py runs them."""
