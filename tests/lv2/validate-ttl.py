#!/usr/bin/env python3
"""Checks the description a built Tapegrub.lv2 gives of itself (its .ttl files), as hosts read it.

  validate-ttl.py BUNDLE URI

- lilv (lv2info) finds the plug-in under URI in the bundle alone and loads its data without a
  word on stderr;
- sord_validate finds nothing wrong against the LV2 schemas of lv2-dev (the bundles of
  /usr/lib/lv2 that hold no plug-in binary), but for one thing: lv2:portProperty (lv2:enumeration,
  lv2:toggled) on the plug-in's parameters. The schema gives that property the domain lv2:Port;
  JUCE's LV2 client also writes it on its patch parameters, and hosts read it there (JUCE's own
  LV2 hosting does: a choice shown as a menu, a switch as a switch), so it stays;
- what sord_validate cannot see: a link back to the bundle's own files where a value belongs (an
  empty "<>" resolves to the .ttl itself), a foaf:mbox that is not mailto:, and scale points
  outside their parameter's range, or an enumeration whose points miss its minimum or maximum
  (points written in 0..1 for a parameter over 0..3).
Prints each problem on a line of its own and exits 1 when there is any, 0 when there is none,
77 when lilv-utils, sordi or lv2-dev's schemas are missing (./run installs them).
"""
import glob
import os
import re
import shutil
import subprocess
import sys

LV2 = "http://lv2plug.in/ns/lv2core#"
RDF_VALUE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"
FOAF_MBOX = "http://xmlns.com/foaf/0.1/mbox"
SEE_ALSO = "http://www.w3.org/2000/01/rdf-schema#seeAlso"


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def schema_files():
    files = []
    for bundle in sorted(glob.glob("/usr/lib/lv2/*.lv2")):
        if not glob.glob(os.path.join(bundle, "*.so")):
            files += sorted(glob.glob(os.path.join(bundle, "*.ttl")))
    return files


TERM = r'(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@\S+)?)'
TRIPLE = re.compile(r"^" + TERM + r"\s+" + TERM + r"\s+" + TERM + r"\s*\.\s*$")


def triples(path):
    """The statements of one Turtle file, as (subject, predicate, object) strings: IRIs bare,
    literals as their lexical form, blank nodes as _:name."""
    out = run("sordi", "-i", "turtle", "-o", "ntriples", path, "file://" + os.path.abspath(path))
    if out.returncode != 0:
        raise SystemExit(f"sordi cannot read {path}: {out.stderr.strip()}")
    result = []
    for line in out.stdout.splitlines():
        match = TRIPLE.match(line)
        if match:
            result.append(tuple(term[1:-1] if term.startswith("<") else
                                re.sub(r'^"(.*)"(\^\^<[^>]*>|@\S+)?$', r"\1", term) for term in match.groups()))
    return result


def sord_problems(bundle, uri):
    files = schema_files() + sorted(glob.glob(os.path.join(bundle, "*.ttl")))
    out = run("sord_validate", *files)
    text = out.stdout + out.stderr
    problems = []
    # Each finding: "error: WHAT" or "warning: WHAT", then the subject, predicate and object
    # on lines of their own (blank lines between them now and then).
    for block in re.split(r"\n(?=(?:error|warning): )", text):
        lines = [line.strip() for line in block.splitlines() if line.strip()]
        if not lines or not re.match(r"(error|warning): ", lines[0]):
            continue
        what, rest = lines[0], [line for line in lines[1:] if not line.startswith("Found ")]
        subject, predicate, obj = (rest + ["", "", ""])[:3]
        if (what == f"error: Subject not in domain <{LV2}Port>" and predicate == LV2 + "portProperty"
                and subject.startswith(uri + ":") and obj in (LV2 + "enumeration", LV2 + "toggled")):
            continue
        problems.append(f"sord_validate: {what[len('error: '):] if what.startswith('error: ') else what}: "
                        f"{subject} {predicate} {obj}")
    if out.returncode != 0 and not problems and "Found" not in text:
        problems.append(f"sord_validate failed: {text.strip()}")
    return problems


def own_file_links(bundle, statements):
    own = {"file://" + os.path.abspath(path) for path in glob.glob(os.path.join(bundle, "*.ttl"))}
    return [f"{s} {p} links to the bundle's own {o.rsplit('/', 1)[-1]}"
            for s, p, o in statements if o in own and p != SEE_ALSO]


def mailboxes(statements):
    return [f"{s} foaf:mbox {o} is no mailto: address" for s, p, o in statements
            if p == FOAF_MBOX and not o.startswith("mailto:")]


def scale_points(statements):
    by_subject = {}
    for s, p, o in statements:
        by_subject.setdefault(s, []).append((p, o))

    def values(subject, predicate):
        return [o for p, o in by_subject.get(subject, []) if p == predicate]

    problems = []
    for subject, properties in by_subject.items():
        points = [float(v) for node in values(subject, LV2 + "scalePoint") for v in values(node, RDF_VALUE)]
        if not points:
            continue
        low, high = (float(values(subject, LV2 + key)[0]) for key in ("minimum", "maximum"))
        tolerance = 1e-4 * max(1.0, abs(high - low))
        outside = [v for v in points if v < low - tolerance or v > high + tolerance]
        if outside:
            problems.append(f"{subject}: scale points {outside} outside {low}..{high}")
        if LV2 + "enumeration" in values(subject, LV2 + "portProperty"):
            for end in (low, high):
                if not any(abs(v - end) <= tolerance for v in points):
                    problems.append(f"{subject}: enumeration over {low}..{high} has no point at {end} "
                                    f"(points {sorted(points)})")
    return problems


def main():
    bundle, uri = os.path.abspath(sys.argv[1]), sys.argv[2]
    missing = [tool for tool in ("lv2info", "sord_validate", "sordi") if shutil.which(tool) is None]
    if missing or not os.path.exists("/usr/lib/lv2/core.lv2/lv2core.ttl"):
        print(f"validate-ttl: missing {' '.join(missing) or 'the LV2 schemas (lv2-dev)'}")
        return 77
    problems = []

    info = run("env", "LV2_PATH=" + os.path.dirname(bundle), "lv2info", uri)
    if info.returncode != 0 or "\tName:" not in info.stdout:
        problems.append(f"lv2info does not find {uri} in {bundle}: {info.stderr.strip()}")
    elif info.stderr.strip():
        problems.append(f"lv2info: {info.stderr.strip()}")

    problems += sord_problems(bundle, uri)

    statements = [t for path in sorted(glob.glob(os.path.join(bundle, "*.ttl"))) for t in triples(path)]
    problems += own_file_links(bundle, statements)
    problems += mailboxes(statements)
    problems += scale_points(statements)

    for problem in problems:
        print(problem)
    print(f"validate-ttl: {bundle}: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
