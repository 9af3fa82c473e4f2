#!/usr/bin/env python3
"""The performance table: reads Google Benchmark JSON files and prints one row per
comparison, ours beside its reference from the same run, with the ratio of their median
wall times, the target and whether it is met.

usage: scripts/perf-table.py FILE.json...   (scripts/perf.sh runs it)
"""
import json
import sys

# Seconds per unit of Google Benchmark's time_unit.
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

COLOUR = "1920x1080"
DEPTH = "1280x800"

# (what, ours, reference, reference's label, target). A reference given as a number is a
# budget in seconds. A target is a bound on ours / reference; None is a row that shows where
# the time goes and has no target of its own. OpenCV has no conversion to ARGB: its rows
# compare with the two calls that make one and with the one call that writes as many bytes.
ROWS = [
    ("Pipeline per frame set (depth 1280x800, colour 1920x1080 rgb, infrared, point cloud)",),
    ("pipeline, one worker", "pipeline/workers/1", "composed/workers/1",
     "composed OpenCV, one thread", 1.25),
    ("pipeline, all cores", "pipeline/workers/0", "composed/workers/0",
     "composed OpenCV, all cores", 1.25),
    ("  stage: depth to float", "pipeline/stage:depth", "composed/stage:depth", "convertTo", None),
    ("  stage: colour NV12 to RGB", "pipeline/stage:color", "composed/stage:color", "cvtColor", None),
    ("  stage: infrared gamma", "pipeline/stage:infrared", "composed/stage:infrared", "LUT", None),
    ("  stage: point cloud", "pipeline/stage:pointcloud", "composed/stage:pointcloud", "parallel_for_",
     None),
    ("Transcodes the pipeline uses",),
    ("nv12->rgb " + COLOUR, "transcode/nv12->rgb/" + COLOUR, "cvtColor/nv12->rgb/" + COLOUR,
     "cv::cvtColor", 1.0),
    ("nv12->rgb " + COLOUR, "transcode/nv12->rgb/" + COLOUR, "memcpy/nv12->rgb/" + COLOUR,
     "memcpy of the source", None),
    ("nv12->rgba " + COLOUR, "transcode/nv12->rgba/" + COLOUR, "cvtColor/nv12->rgba/" + COLOUR,
     "cv::cvtColor", 1.0),
    ("nv12->rgba " + COLOUR, "transcode/nv12->rgba/" + COLOUR, "memcpy/nv12->rgba/" + COLOUR,
     "memcpy of the source", None),
    ("nv12->argb " + COLOUR, "transcode/nv12->argb/" + COLOUR, "composed/nv12->argb/" + COLOUR,
     "cvtColor RGBA + mixChannels", None),
    ("nv12->argb " + COLOUR, "transcode/nv12->argb/" + COLOUR, "cvtColor/nv12->argb/" + COLOUR,
     "cv::cvtColor to BGRA", None),
    ("nv12->argb " + COLOUR, "transcode/nv12->argb/" + COLOUR, "memcpy/nv12->argb/" + COLOUR,
     "memcpy of the source", None),
    ("nv12->uyvy " + COLOUR, "transcode/nv12->uyvy/" + COLOUR, "memcpy/nv12->uyvy/" + COLOUR,
     "memcpy of the source", 3.0),
    ("z16->float " + DEPTH, "transcode/z16->float/" + DEPTH, "convertTo/z16->float/" + DEPTH,
     "convertTo, one thread", 0.5),
    ("z16->float " + DEPTH, "transcode/z16->float/" + DEPTH, "memcpy/z16->float/" + DEPTH,
     "memcpy of the source", None),
    ("OpenCL kernels on PoCL against their CPU rows (" + DEPTH + ")",),
    ("point cloud on PoCL", "PointCloud/opencl", "PointCloud/cpu_rows", "CPU rows",
     1.0),
    ("infrared gamma on PoCL", "Infrared/opencl", "Infrared/cpu_rows", "CPU rows", 1.0),
    ("Bang",),
    ("bang, nothing new (resend)", "bang/resend", 0.2e-3, "budget", 1.0),
]


def medians(paths):
    """Median wall time in seconds by case name; a single run stands for its median."""
    found, single = {}, {}
    for path in paths:
        with open(path, encoding="utf-8") as file:
            data = json.load(file)
        for case in data.get("benchmarks", []):
            if case.get("error_occurred"):
                continue
            seconds = case["real_time"] * UNITS[case.get("time_unit", "ns")]
            # Cases timed by the wall clock carry it in their names; the rows leave it out.
            name = case.get("run_name", case["name"]).removesuffix("/real_time")
            if case.get("run_type") == "aggregate":
                if case.get("aggregate_name") == "median":
                    found[name] = seconds
            else:
                single.setdefault(name, seconds)
    for name, seconds in single.items():
        found.setdefault(name, seconds)
    return found


def duration(seconds):
    if seconds is None:
        return "n/a"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.3f} ms"
    return f"{seconds * 1e6:.1f} us"


def main(paths):
    times = medians(paths)
    widths = (36, 11, 28, 11, 8, 9)
    header = ("row", "ours", "reference", "ref. time", "ratio", "target")
    print("  ".join(text.ljust(width) for text, width in zip(header, widths)) + "  result")
    met = total = 0
    for row in ROWS:
        if len(row) == 1:
            print(f"-- {row[0]}")
            continue
        what, ours_name, reference, reference_label, target = row
        ours = times.get(ours_name)
        budget = isinstance(reference, float)
        theirs = reference if budget else times.get(reference)
        ratio = ours / theirs if ours is not None and theirs else None
        if target is None:
            result, bound = "info", "-"
        else:
            total += 1
            bound = f"< {target:g}x" if budget else f"<= {target:g}x"
            if ratio is None:
                result = "not run"
            elif ratio < target if budget else ratio <= target:
                result, met = "met", met + 1
            else:
                result = "MISSED"
        cells = (what, duration(ours), reference_label, duration(theirs),
                 "n/a" if ratio is None else f"{ratio:.2f}x", bound)
        print("  ".join(text.ljust(width) for text, width in zip(cells, widths)) + "  " + result)
    print(f"{met} of {total} targets met (medians of the repetitions; ratios are ours / reference)")
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
