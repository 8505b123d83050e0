#!/usr/bin/env python3
"""One line per figure from Google Benchmark JSON files: program/benchmark: figure = value."""
import json
import os
import sys

SKIP = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
        "iterations", "family_index", "per_family_instance_index", "aggregate_name",
        "time_unit", "label", "error_occurred", "error_message"}

for path in sys.argv[1:]:
    program = os.path.basename(path).removesuffix(".json")
    try:
        with open(path) as f:
            runs = json.load(f).get("benchmarks", [])
    except (OSError, ValueError) as error:
        print(f"{program}: no results ({error})")
        continue
    for run in runs:
        name = run.get("name", "?")
        if run.get("error_occurred"):
            print(f"{program}/{name}: error: {run.get('error_message', '')}")
            continue
        unit = run.get("time_unit", "")
        for key, value in run.items():
            if key in SKIP or not isinstance(value, (int, float)):
                continue
            shown = f"{value:.3f}".rstrip("0").rstrip(".") if isinstance(value, float) else value
            suffix = f" {unit}" if key in ("real_time", "cpu_time") else ""
            print(f"{program}/{name}: {key} = {shown}{suffix}")
