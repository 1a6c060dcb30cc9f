#!/usr/bin/env python3
"""Draws docs/generate-flow.svg: one GENERATE from the click to the audio thread, as a sequence
of messages between the threads that take part. Run: python3 docs/generate-flow.py"""
import html
import pathlib

lanes = ["Editor (message thread)", "GrooveSession (message thread)", "LaneWorker (lane worker thread)",
         "LaneHandOff (lock)", "processBlock (audio thread)"]
steps = [
    (0, 1, "generateGroove()"),
    (1, 1, "pushUndo, engine.generate (random): choices only, lanes audioPending"),
    (1, 1, "askRefresh, askPhaseGuard, askAutoMix: the pending work"),
    (1, 1, "startLaneWork: one job in flight? still wanted: wait; else cancel it"),
    (1, 2, "post (makeLaneJob ()): choices by pointer, settings copied"),
    (1, 1, "publishSession (unsettled): a host-thread save waits"),
    (4, 3, "tryLock: old views, old groove plays on"),
    (2, 2, "runLaneJob: buildLaneAudio, transpositions, Phase Guard, Auto Mix"),
    (2, 1, "callAsync: landing (only the live job; never on a session that is gone)"),
    (1, 1, "swap audio where the choice still stands"),
    (1, 3, "lock: views emptied / re-pointed, polarity"),
    (1, 2, "dispose (old buffers): freed on the worker"),
    (1, 1, "Auto Mix volumes, unless the lane was touched or asked again"),
    (1, 1, "what was asked meanwhile: the next job; publishSession (settled)"),
    (4, 3, "tryLock: new views, fade in"),
]

col, top, row = 250, 70, 44
width = col * len(lanes) + 40
height = top + row * (len(steps) + 1)
out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" font-family="sans-serif" font-size="12">',
       '<rect width="100%" height="100%" fill="white"/>',
       '<defs><marker id="a" markerWidth="8" markerHeight="8" refX="7" refY="4" orient="auto">'
       '<path d="M0,0 L8,4 L0,8 z" fill="#333"/></marker></defs>',
       f'<text x="20" y="24" font-size="15" font-weight="bold">One GENERATE, from the click to the audio thread</text>']
x = lambda i: 20 + col * i + col // 2
for i, name in enumerate(lanes):
    out.append(f'<rect x="{x(i) - 118}" y="36" width="236" height="24" rx="4" fill="#eef" stroke="#557"/>')
    out.append(f'<text x="{x(i)}" y="52" text-anchor="middle">{html.escape(name)}</text>')
    out.append(f'<line x1="{x(i)}" y1="60" x2="{x(i)}" y2="{height - 10}" stroke="#aab" stroke-dasharray="4,4"/>')
for n, (a, b, label) in enumerate(steps):
    y = top + row * (n + 1)
    if a == b:
        out.append(f'<path d="M{x(a)},{y - 10} h30 v14 h-28" fill="none" stroke="#333" marker-end="url(#a)"/>')
        out.append(f'<text x="{x(a) + 36}" y="{y}">{html.escape(label)}</text>')
    else:
        out.append(f'<line x1="{x(a)}" y1="{y}" x2="{x(b)}" y2="{y}" stroke="#333" marker-end="url(#a)"/>')
        lx = (x(a) + x(b)) // 2
        out.append(f'<text x="{lx}" y="{y - 6}" text-anchor="middle">{html.escape(label)}</text>')
out.append('</svg>')
pathlib.Path(__file__).with_name("generate-flow.svg").write_text("\n".join(out) + "\n")
