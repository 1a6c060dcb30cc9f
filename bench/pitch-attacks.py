#!/usr/bin/env python3
"""Listening check of the pitch shift on the demo pack's percussion loops, old shifter against new.

    python3 bench/pitch-attacks.py OLD_TAPEGRUB NEW_TAPEGRUB OUT.png [WORKDIR]

OLD_TAPEGRUB and NEW_TAPEGRUB are two builds of the command-line tool (build/cli/tapegrub), one
with each shifter. Both render the demo pack with seed 6, which puts the Top Loop on PERC 1 and
the Conga Loop on PERC 2, in two settings: key lock to B minor (Top Loop -2, Conga +2, the most
the key lock retunes a percussion loop) and the Pitch dials at -12 and +12 (key lock off). The
new tool also renders the unshifted source (key lock off, dials at 0). For every hit the onset
detector finds in a source lane file the script prints, per render, where the hit is heard (the
first sample at which the energy of the next millisecond has come halfway from the quiet before
the hit to its peak) against the source, the hits left with no output onset within 50 ms, and
the level in the 30 to 6 ms before each hit against the source's (with a floor of -60 dB; a
pre-echo shows as a large ratio). It then draws OUT.png: 1 ms RMS envelopes around one hit per
panel, the hit where the old shifter was furthest from the source. Pure Python and ImageMagick.
"""
import math
import os
import struct
import subprocess
import sys

LANES = ('PERC 2 - Conga Loop 124bpm', 'PERC 1 - Top Loop 124bpm')
SETTINGS = {
    'source': ['--set', 'keyon=0'],
    'key': ['--root', 'B', '--scale', 'minor', '--set', 'keyon=1'],
    'dial': ['--set', 'keyon=0', '--set', 'fx_4_0=0', '--set', 'fx_5_0=1'],
}


def read_wav(path):
    """Mono mix and rate of a 16-, 24- or 32-bit float WAV file."""
    b = open(path, 'rb').read()
    pos, fmt = 12, None
    while pos < len(b):
        cid, size = b[pos:pos + 4], struct.unpack('<I', b[pos + 4:pos + 8])[0]
        body = b[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            tag, ch, sr, _, _, bits = struct.unpack('<HHIIHH', body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack('<H', body[24:26])[0]
            fmt = (tag, ch, sr, bits)
        elif cid == b'data':
            tag, ch, sr, bits = fmt
            if tag == 3 and bits == 32:
                v = struct.unpack('<%df' % (len(body) // 4), body)
            elif tag == 1 and bits == 16:
                v = [s / 32768 for s in struct.unpack('<%dh' % (len(body) // 2), body)]
            elif tag == 1 and bits == 24:
                v = [int.from_bytes(body[i:i + 3], 'little', signed=True) / 8388608 for i in range(0, len(body) - 2, 3)]
            else:
                raise ValueError('unsupported WAV format %s' % (fmt,))
            frames = len(v) // ch
            return sr, [sum(v[i * ch:(i + 1) * ch]) / ch for i in range(frames)]
        pos += 8 + size + (size & 1)
    raise ValueError('no data in ' + path)


class Track:
    def __init__(self, path):
        self.sr, self.x = read_wav(path)
        self.energy = [0.0]  # prefix sums of squares
        for v in self.x:
            self.energy.append(self.energy[-1] + v * v)
        self.w = int(0.001 * self.sr)

    def env(self, i):  # mean square of the millisecond from i
        return (self.energy[i + self.w] - self.energy[i]) / self.w

    def rms(self, a, b):
        a = max(a, 0)
        return math.sqrt(max(self.energy[b] - self.energy[a], 0.0) / max(b - a, 1))

    def onsets(self):  # tg::detectOnsets
        hop, gap, level, found = max(int(0.01 * self.sr), 64), int(0.045 * self.sr), 1e-6, [0]
        for s in range(0, len(self.x), hop):
            r = math.sqrt(max(self.energy[min(s + hop, len(self.x))] - self.energy[s], 0.0) / hop)
            if r > 1.6 * level and r > 0.015 and s - found[-1] > gap:
                found.append(s)
            level = 0.5 * level + 0.5 * r
            if len(self.x) - s <= hop:
                break
        return found

    def heard(self):  # each onset placed where its energy has come halfway up
        frame, out = max(int(0.01 * self.sr), 64), []
        for c in self.onsets():
            lo, hi = max(0, c - frame), min(len(self.x) - self.w, c + 2 * frame)
            peak = max(range(lo, hi + 1), key=self.env)
            quiet = min(range(lo, peak + 1), key=self.env)
            half = 0.5 * (self.env(quiet) + self.env(peak))
            at = quiet
            while at < peak and self.env(at) < half:
                at += 1
            out.append(at)
        return out


def compare(source, shifted):
    """Per source hit: (drift in ms or None when missed, pre-hit level ratio)."""
    found, sr, rows = shifted.heard(), source.sr, []
    for o in source.heard():
        d = min(found, key=lambda t: abs(t - o)) - o if found else None
        drift = d * 1000.0 / sr if d is not None and abs(d) <= 0.05 * sr else None
        a, b = o - int(0.03 * sr), o - int(0.006 * sr)
        ratio = (shifted.rms(a, b) + 1e-3) / (source.rms(a, b) + 1e-3) if a > 0 else None
        rows.append((o, drift, ratio))
    return rows


def render(tool, pack, out, extra):
    subprocess.run([tool, 'render', pack, '--out', out, '--seed', '6', '--phrases', '1'] + extra,
                   check=True, stdout=subprocess.DEVNULL)


def draw(panels, path):
    """panels: (title, source, old, new, hit, span in s, tick in ms). Curves rasterised here."""
    W, H, L, R, T, B = 400, 210, 48, 12, 24, 30
    IW, IH = 2 * W, 2 * H + 24
    img, labels = bytearray([255] * (IW * IH * 3)), []

    def line(x0, y0, x1, y1, colour, width):
        c = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
        n, r = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1, width / 2
        for s in range(n + 1):
            x, y = x0 + (x1 - x0) * s / n, y0 + (y1 - y0) * s / n
            for dx in range(int(x - r - 1), int(x + r + 2)):
                for dy in range(int(y - r - 1), int(y + r + 2)):
                    a = max(0.0, min(1.0, r + 0.5 - math.hypot(dx - x, dy - y)))
                    if a > 0 and 0 <= dx < IW and 0 <= dy < IH:
                        i = (dy * IW + dx) * 3
                        for k in range(3):
                            v = int(255 * (1 - a) + c[k] * a)
                            if v < img[i + k] or (c[k] > img[i + k] and a > 0.9):
                                img[i + k] = v

    for k, (title, tracks, hit, span, tick) in enumerate(panels):
        ox, oy = (k % 2) * W, (k // 2) * H
        pw, ph = W - L - R, H - T - B
        X = lambda t: ox + L + (t - span[0]) / (span[1] - span[0]) * pw
        Y = lambda db: oy + T + (0.0 - max(-60.0, min(0.0, db))) / 60.0 * ph
        for db in range(-60, 1, 20):
            line(X(span[0]), Y(db), X(span[1]), Y(db), '#d0d0d0', 1)
            labels.append((ox + 2, int(Y(db)) + 4, '%d dB' % db))
        for ms in range(int(round(span[0] * 1000)), int(round(span[1] * 1000)) + 1, tick):
            line(X(ms / 1000), Y(0), X(ms / 1000), Y(-60), '#606060' if ms == 0 else '#d0d0d0', 1)
            text = '%+d' % ms if ms else '0'
            labels.append((int(X(ms / 1000)) - 3 * len(text), oy + H - B + 14, text))
        for track, colour, width in zip(tracks, ('#9a9a9a', '#d62728', '#1f5fbf'), (3.0, 1.5, 1.5)):
            prev = None
            for i in range(int(span[0] * track.sr), int(span[1] * track.sr), 2 if tick <= 5 else 6):
                pt = (X(i / track.sr), Y(10 * math.log10(track.env(hit + i) + 1e-12)))
                if prev:
                    line(prev[0], prev[1], pt[0], pt[1], colour, width)
                prev = pt
        labels.append((ox + L, oy + 15, title))
        labels.append((ox + L + pw - 168, oy + H - 3, 'ms from the hit in the source'))
    lx = 12
    for name, colour in (('source, unshifted', '#9a9a9a'), ('before (old shifter)', '#d62728'), ('after', '#1f5fbf')):
        line(lx, 2 * H + 12, lx + 24, 2 * H + 12, colour, 3)
        labels.append((lx + 30, 2 * H + 16, name))
        lx += 190

    ppm = path + '.ppm'
    with open(ppm, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (IW, IH) + bytes(img))
    font = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
    args = ['convert', ppm] + (['-font', font] if os.path.exists(font) else []) + ['-pointsize', '11', '-fill', 'black']
    for x, y, text in labels:
        args += ['-annotate', '+%d+%d' % (x, y), text]
    subprocess.run(args + ['-strip', 'PNG8:' + path], check=True)
    os.remove(ppm)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    old, new, picture = sys.argv[1:4]
    work = sys.argv[4] if len(sys.argv) > 4 else 'pitch-attacks-work'
    pack = os.path.join(work, 'demo')
    if not os.path.isdir(pack):
        subprocess.run([new, 'make-demo-pack', pack], check=True, stdout=subprocess.DEVNULL)
    render(new, pack, os.path.join(work, 'source'), SETTINGS['source'])
    for case in ('key', 'dial'):
        for name, tool in (('before', old), ('after', new)):
            render(tool, pack, os.path.join(work, case + '-' + name), SETTINGS[case])

    panels = {}
    for lane in LANES:
        source = Track(os.path.join(work, 'source', lane + '.wav'))
        print('%s: %d hits in the source' % (lane, len(source.heard())))
        for case in ('key', 'dial'):
            tracks, results = [source], {}
            for name in ('before', 'after'):
                track = Track(os.path.join(work, case + '-' + name, lane + '.wav'))
                tracks.append(track)
                rows = results[name] = compare(source, track)
                drifts = [d for _, d, _ in rows if d is not None]
                ratios = sorted(r for _, _, r in rows if r is not None)
                print('  %-4s %-6s missed %2d  mean |drift| %5.2f ms  worst %+6.2f ms  level before hits x%.2f (median x%.2f)' % (
                    case, name, sum(d is None for _, d, _ in rows), sum(abs(d) for d in drifts) / len(drifts),
                    max(drifts, key=abs), ratios[-1], ratios[len(ratios) // 2]))
            # The hit where the old shifter strayed furthest: a miss or a pre-echo first, then
            # the largest envelope difference over the 5 ms before to 10 ms after the hit.
            def off(row):
                o, d, r = row
                w = source.w
                env = lambda t, i: 10 * math.log10(t.env(i) + 1e-12)
                shape = sum(abs(env(tracks[1], o + i) - env(source, o + i)) for i in range(-5 * w, 10 * w, w // 4 or 1))
                return (d is None, r is not None and r > 3.0, shape)
            hit = max(results['before'][1:], key=off)[0]
            short = lane.split(' - ')[1].replace(' 124bpm', '')
            shift = {('key', 0): '+2', ('key', 1): '-2', ('dial', 0): '+12', ('dial', 1): '-12'}[(case, LANES.index(lane))]
            title = '%s, %s %s' % (short, 'key lock' if case == 'key' else 'Pitch', shift)
            wide = case == 'dial'
            panels[(case, lane)] = (title, tracks, hit, (-0.06, 0.04) if wide else (-0.015, 0.025), 20 if wide else 5)
    draw([panels[(c, l)] for c in ('key', 'dial') for l in LANES], picture)


if __name__ == '__main__':
    main()
