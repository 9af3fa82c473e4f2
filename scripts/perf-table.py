#!/usr/bin/env python3
"""The performance table: reads Google Benchmark JSON files and prints one row per
comparison, ours beside its reference timed in turns within the same case, with the
medians of the repetitions, their ratio, the target and whether it is met.

usage: scripts/perf-table.py FILE.json...   (scripts/perf.sh runs it)
"""
import json
import sys

# Seconds per unit of Google Benchmark's time_unit.
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

COLOUR = "1920x1080"
DEPTH = "1280x800"


def transcode(conversion, size, reference):
    return f"pair/transcode/{conversion}/{size}/vs:{reference}"


# (what, case, reference's label, target). A pair case (pair/...) times ours and its reference
# in turns within one case; its medians and ratio come from its counters. A case with a
# number for its reference is one of ours against a budget in seconds. A target is a bound
# on the ratio; None is a row that shows where the time goes and has no target of its own.
# OpenCV has no conversion to ARGB: its rows compare with the two calls that make one and
# with the one call that writes as many bytes.
ROWS = [
    ("Pipeline per frame set (depth 1280x800, colour 1920x1080 rgb, infrared, point cloud)",),
    ("pipeline, one worker", "pair/pipeline/workers/1", "composed OpenCV, one thread", 1.25),
    ("pipeline, all cores", "pair/pipeline/workers/0", "composed OpenCV, all cores", 1.25),
    ("  stage: depth to float", "pair/stage:depth", "convertTo", None),
    ("  stage: colour NV12 to RGB", "pair/stage:color", "cvtColor", None),
    ("  stage: infrared gamma", "pair/stage:infrared", "LUT", None),
    ("  stage: point cloud", "pair/stage:pointcloud", "parallel_for_", None),
    ("Transcodes the pipeline uses",),
    ("nv12->rgb " + COLOUR, transcode("nv12->rgb", COLOUR, "cvtColor"), "cv::cvtColor", 1.0),
    ("nv12->rgb " + COLOUR, transcode("nv12->rgb", COLOUR, "memcpy"), "memcpy of the source", None),
    ("nv12->rgba " + COLOUR, transcode("nv12->rgba", COLOUR, "cvtColor"), "cv::cvtColor", 1.0),
    ("nv12->rgba " + COLOUR, transcode("nv12->rgba", COLOUR, "memcpy"), "memcpy of the source", None),
    ("nv12->argb " + COLOUR, transcode("nv12->argb", COLOUR, "composed"), "cvtColor RGBA + mixChannels",
     None),
    ("nv12->argb " + COLOUR, transcode("nv12->argb", COLOUR, "cvtColor"), "cv::cvtColor to BGRA", None),
    ("nv12->argb " + COLOUR, transcode("nv12->argb", COLOUR, "memcpy"), "memcpy of the source", None),
    ("nv12->uyvy " + COLOUR, transcode("nv12->uyvy", COLOUR, "memcpy"), "memcpy of the source", 3.0),
    ("z16->float " + DEPTH, transcode("z16->float", DEPTH, "convertTo"), "convertTo, one thread", 0.5),
    ("z16->float " + DEPTH, transcode("z16->float", DEPTH, "memcpy"), "memcpy of the source", None),
    ("OpenCL kernels on PoCL against their CPU rows (" + DEPTH + ")",),
    ("point cloud on PoCL", "pair/PointCloud/opencl/vs:cpu_rows", "CPU rows", 1.0),
    ("infrared gamma on PoCL", "pair/Infrared/opencl/vs:cpu_rows", "CPU rows", 1.0),
    ("A model's outputs, one thread",),
    ("set document, 1x84x8400 float32", "pair/setText/1x84x8400", "nlohmann DOM + dump", 0.4),
    ("Bang",),
    ("bang, nothing new (resend)", "bang/resend", 0.2e-3, 1.0),
]


def medians(paths):
    """By case name: the median of its repetitions (a single run stands for its median),
    as the wall time in seconds and the counters."""
    found, single = {}, {}
    for path in paths:
        with open(path, encoding="utf-8") as file:
            data = json.load(file)
        for case in data.get("benchmarks", []):
            if case.get("error_occurred"):
                continue
            # Cases timed by the wall clock carry it in their names; the rows leave it out.
            name = case.get("run_name", case["name"]).removesuffix("/real_time")
            values = dict(case)
            values["seconds"] = case["real_time"] * UNITS[case.get("time_unit", "ns")]
            if case.get("run_type") == "aggregate":
                if case.get("aggregate_name") == "median":
                    found[name] = values
            else:
                single.setdefault(name, values)
    for name, values in single.items():
        found.setdefault(name, values)
    return found


def duration(seconds):
    if seconds is None:
        return "n/a"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.3f} ms"
    return f"{seconds * 1e6:.1f} us"


def measure(times, case, reference):
    """Ours, the reference (both in seconds) and their ratio, or None for what did not run."""
    values = times.get(case)
    if values is None:
        return None, None, None
    if isinstance(reference, float):
        return values["seconds"], reference, values["seconds"] / reference
    if "ratio" not in values:
        return None, None, None
    return values["ours_us"] * 1e-6, values["reference_us"] * 1e-6, values["ratio"]


def main(paths):
    times = medians(paths)
    widths = (36, 11, 28, 11, 8, 9)
    header = ("row", "ours", "reference", "ref. time", "ratio", "target")
    # The times are the medians of the repetitions; the ratio is the median of each
    # repetition's own ratio, which a change in the machine's load between them leaves alone.
    print("  ".join(text.ljust(width) for text, width in zip(header, widths)) + "  result")
    met = total = 0
    for row in ROWS:
        if len(row) == 1:
            print(f"-- {row[0]}")
            continue
        what, case, reference, target = row
        budget = isinstance(reference, float)
        ours, theirs, ratio = measure(times, case, reference)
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
        label = "budget" if budget else reference
        cells = (what, duration(ours), label, duration(theirs), "n/a" if ratio is None else f"{ratio:.2f}x", bound)
        print("  ".join(text.ljust(width) for text, width in zip(cells, widths)) + "  " + result)
    print(f"{met} of {total} targets met. Times: medians of the repetitions. Ratio: the median of the "
          "repetitions' own ratios of ours to the reference, timed in turns within one case.")
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
