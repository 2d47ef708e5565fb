#!/usr/bin/env python3
"""Writes the seed corpus of the re-planning fuzz target into fuzz/corpus/.

Each seed is encoded in the byte layout that fuzz/fuzz_input.h describes: every search type,
the nasty numbers (NaN, infinities, zeros, huge and denormal values), every value type of a
property, missing and malformed settings, each progress behaviour and odd orbit radii.
Run it again after changing the layout: python3 fuzz/make_corpus.py
"""

import os
import struct

# Name selectors: the index in kPlannerPropertyNames, or a free name.
NAMES = ["k310SearchType", "stareTime", "transTime", "uavSpeed", "eulerMax", "imagingPixel",
         "ironTowerLocation", "featureSize", "relativeHeight", "datumElevation", "stripeCount",
         "isEntery", "isLeave", "routeSpacing"]
FREE_NAME = 20


def u8(v): return struct.pack("<B", v & 0xFF)
def u16(v): return struct.pack("<H", v & 0xFFFF)
def i16(v): return struct.pack("<h", v)
def i32(v): return struct.pack("<i", v)
def text(s): return u8(len(s)) + s


# ---- Doubles (tag byte first) ----
NAN, INF, NINF, ZERO, NZERO, DMAX, NDMAX, DENORM, NDENORM, DMIN = (u8(t) for t in range(10))
def raw(x): return u8(10) + struct.pack("<d", x)
def small(x): return u8(11) + struct.pack("<b", x)
def mid(x): return u8(12) + i16(x)
def degrees(x): return u8(13) + i32(round(x * 1e7))
def metres(x): return u8(14) + i32(round(x * 1e3))
def power10(e): return u8(15) + i16(e)


# ---- Integers (tag byte first) ----
IMIN, IMAX, IMINUS1, IZERO = (u8(t) for t in range(4))
def int8(x): return u8(4) + struct.pack("<b", x)
def int32(x): return u8(6) + i32(x)


# ---- Values (tag byte first) ----
NONE = u8(0)
def vint(i): return u8(1) + i
def vdouble(d): return u8(2) + d
def vbool(b): return u8(3) + u8(1 if b else 0)
def vstring(s): return u8(4) + text(s)
def vnumtext(d): return u8(5) + d
def vlist(*ds): return u8(6) + u8(len(ds)) + b"".join(ds)
def vlonglist(half_length, *pattern):
    return u8(7) + u16(half_length) + u8(len(pattern) - 1) + b"".join(pattern)


# Stripe counts are bounded: u8 selectors below 200 give 0..4 (n % 5), the others an edge value.
def stripes(n): return vint(u8(n))
STRIPES_INT_MIN, STRIPES_MINUS_1000, STRIPES_MINUS_1, STRIPES_100001, STRIPES_INT_MAX = (
    vint(u8(200 + k)) for k in (0, 1, 2, 3, 4))  # 200 % 5 == 0
def stripes_double(n, fraction_byte): return vdouble(u8(n) + u8(fraction_byte))
STRIPES_NAN = vdouble(u8(160))                  # 160 % 10 == 0: NaN
STRIPES_TOO_BIG = vdouble(u8(165))              # 2147483648.0


def prop(name, value):
    if isinstance(name, bytes):
        return u8(FREE_NAME) + text(name) + value
    return u8(NAMES.index(name)) + value


SEARCH = {None: 0, 1: 1, 2: 2, 3: 3, 4: 4, 0: 5, 5: 6}
SHAPE_POINT, SHAPE_POLYGON, SHAPE_CODE = 0, 2, 3
PROGRESS_NONE, PROGRESS_GO_ON, PROGRESS_STOP_FIRST, PROGRESS_STOP_SECOND = range(4)


def request(search=3, flag=False, orbit=None, progress=PROGRESS_NONE, shape=SHAPE_POINT,
            shape_code=None, vertices=(), properties=(), search_int=None):
    out = u8(7) + search_int if search_int is not None else u8(SEARCH[search])
    flags = (1 if flag else 0) | (2 if orbit is not None else 0) | (progress << 2) | (shape << 4)
    out += u8(flags)
    if orbit is not None:
        out += orbit
    if shape == SHAPE_CODE:
        out += i32(shape_code)
    out += u8(len(vertices))
    for v in vertices:
        out += b"".join(v)
    out += u8(len(properties)) + b"".join(properties)
    return out


ANCHOR = (degrees(116.3), degrees(39.9), mid(50), power10(0))
ANCHOR_ALT = (degrees(-179.9999), degrees(-89.5), ZERO, NAN)
TOWER = vlist(degrees(116.3), degrees(39.90135), mid(40))


def tower(*extra, n=3, vertices=(ANCHOR,), **kw):
    base = [prop("ironTowerLocation", TOWER), prop("relativeHeight", vdouble(mid(100))),
            prop("datumElevation", vdouble(mid(20))), prop("stripeCount", stripes(n))]
    return request(3, vertices=vertices, properties=base + list(extra), **kw)


def sibling(search, vertices, *properties, **kw):
    return request(search, vertices=vertices, properties=list(properties), **kw)


SEEDS = {
    # Tower routes: stripe counts and the shape.
    "tower-3-stripes": tower(),
    "tower-1-stripe": tower(n=1),
    "tower-2-stripes": tower(n=2),
    "tower-4-stripes": tower(n=4, progress=PROGRESS_GO_ON),
    "tower-0-stripes": tower(n=0),
    "tower-stripes-int-min": tower(prop("stripeCount", STRIPES_INT_MIN)),
    "tower-stripes-minus-1000": tower(prop("stripeCount", STRIPES_MINUS_1000)),
    "tower-stripes-100001": tower(prop("stripeCount", STRIPES_100001)),
    "tower-stripes-int-max": tower(prop("stripeCount", STRIPES_INT_MAX)),
    "tower-stripes-nan": tower(prop("stripeCount", STRIPES_NAN)),
    "tower-stripes-too-big-double": tower(prop("stripeCount", STRIPES_TOO_BIG)),
    "tower-stripes-fraction": tower(prop("stripeCount", stripes_double(4, 200))),
    "tower-stripes-text": tower(prop("stripeCount", vstring(b" 5 "))),
    "tower-stripes-missing": request(3, vertices=[ANCHOR],
                                     properties=[prop("ironTowerLocation", TOWER),
                                                 prop("relativeHeight", vdouble(mid(100)))]),
    "tower-no-vertex": tower(vertices=()),
    "tower-polygon-shape": tower(shape=SHAPE_POLYGON, vertices=(ANCHOR, ANCHOR_ALT, ANCHOR)),
    "tower-odd-shape-code": tower(shape=SHAPE_CODE, shape_code=-2147483648),
    "tower-anchor-at-tower": tower(vertices=((degrees(116.3), degrees(39.90135), ZERO, ZERO),)),
    "tower-near-pole-and-antimeridian": tower(
        prop("ironTowerLocation", vlist(degrees(-179.9999), degrees(-89.999), ZERO)),
        vertices=((degrees(179.9999), degrees(-89.9999), ZERO, ZERO),)),
    "tower-latitude-out-of-range": tower(vertices=((degrees(10), raw(91.0), ZERO, ZERO),)),
    # Tower routes: nasty settings.
    "tower-nan-height": tower(prop("relativeHeight", vdouble(NAN))),
    "tower-infinite-feature": tower(prop("featureSize", vdouble(INF))),
    "tower-huge-height": tower(prop("relativeHeight", vdouble(DMAX))),
    "tower-height-1e6": tower(prop("relativeHeight", vdouble(power10(6)))),
    "tower-negative-height": tower(prop("relativeHeight", vdouble(mid(-300)))),
    "tower-zero-height": tower(prop("relativeHeight", vdouble(NZERO))),
    "tower-denormal-times": tower(prop("stareTime", vdouble(DENORM)),
                                  prop("transTime", vdouble(NDENORM)),
                                  prop("uavSpeed", vdouble(DMIN))),
    "tower-zero-speed-euler-90": tower(prop("uavSpeed", vdouble(ZERO)),
                                       prop("eulerMax", vdouble(mid(90)))),
    "tower-imaging-pixel-extremes": tower(prop("imagingPixel", vint(IMIN)),
                                          prop("eulerMax", vdouble(NINF))),
    "tower-imaging-pixel-max": tower(prop("imagingPixel", vint(IMAX)),
                                     prop("featureSize", vdouble(NDMAX))),
    "tower-settings-as-text": tower(prop("stareTime", vstring(b"4.5")),
                                    prop("uavSpeed", vstring(b"fast")),
                                    prop("imagingPixel", vnumtext(raw(30.0))),
                                    prop("featureSize", vstring(b""))),
    "tower-settings-as-lists": tower(prop("eulerMax", vlist(small(40), small(2))),
                                     prop("relativeHeight", vlist())),
    "tower-settings-without-value": tower(prop("datumElevation", NONE),
                                          prop("transTime", NONE),
                                          prop("featureSize", vbool(True))),
    "tower-location-missing": request(3, vertices=[ANCHOR],
                                      properties=[prop("relativeHeight", vdouble(mid(100))),
                                                  prop("stripeCount", stripes(3))]),
    "tower-location-one-double": tower(prop("ironTowerLocation", vlist(degrees(116.3)))),
    "tower-location-empty": tower(prop("ironTowerLocation", vlist())),
    "tower-location-nan": tower(prop("ironTowerLocation", vlist(NAN, degrees(39.9)))),
    "tower-location-long-list": tower(
        prop("ironTowerLocation", vlonglist(50000, degrees(116.3), degrees(39.90135)))),
    "tower-location-text": tower(prop("ironTowerLocation", vstring(b"[116.3, 39.9]"))),
    "tower-location-number": tower(prop("ironTowerLocation", vdouble(small(7)))),
    # Turns: the vehicle's orbit radius.
    "tower-orbit-nan": tower(orbit=NAN),
    "tower-orbit-zero": tower(orbit=ZERO, n=4),
    "tower-orbit-negative": tower(orbit=mid(-50)),
    "tower-orbit-denormal": tower(orbit=DENORM),
    "tower-orbit-10km": tower(orbit=metres(10000.0), n=2),
    # Finding: a turn of an orbit radius of 1e9 m was sampled every 32 m, hundreds of millions
    # of points, until the host ran out of memory.
    "finding-tower-orbit-1e9": tower(orbit=power10(9), n=2),
    # Progress.
    "tower-progress-stops-at-start": tower(progress=PROGRESS_STOP_FIRST),
    "tower-progress-stops-at-end": tower(progress=PROGRESS_STOP_SECOND, flag=True),
    # Sibling routes.
    "area-search": sibling(1, [ANCHOR, ANCHOR_ALT], prop("isEntery", vbool(True)), flag=True),
    "area-search-no-vertex": sibling(1, []),
    "target-point-search": sibling(2, [ANCHOR, ANCHOR_ALT, ANCHOR]),
    "target-point-search-empty-route": sibling(2, [], progress=PROGRESS_STOP_FIRST),
    "target-point-search-nan-vertex": sibling(2, [(NAN, INF, NINF, DENORM)]),
    "sweep-search": sibling(4, [ANCHOR] * 5, prop("isLeave", vint(int8(-1)))),
    "sweep-search-two-points": sibling(4, [ANCHOR, ANCHOR_ALT]),
    "sweep-search-huge-values": sibling(4, [(DMAX, NDMAX, DMAX, DMAX)] * 3,
                                        orbit=DMAX),
    # Search types that are not valid, or not integers.
    "search-type-absent": request(None, vertices=[ANCHOR]),
    "search-type-0": request(0, vertices=[ANCHOR]),
    "search-type-5": request(5, vertices=[ANCHOR]),
    "search-type-int-min": request(search_int=IMIN, vertices=[ANCHOR]),
    "search-type-as-text": tower(prop("k310SearchType", vstring(b"3"))),
    "search-type-as-double": tower(prop("k310SearchType", vdouble(raw(3.9)))),
    "search-type-as-list": tower(prop("k310SearchType", vlist(small(3)))),
    "search-type-nan": tower(prop("k310SearchType", vdouble(NAN))),
    "search-type-without-value": tower(prop("k310SearchType", NONE)),
    # Names that only look like the planner's.
    "names-near-misses": tower(prop(b"stripecount", vint(IMAX)),
                               prop(b"featureSize ", vdouble(DMAX)),
                               prop(b"relative\x00Height", vdouble(NAN)),
                               prop(b"", vstring(b"\xff\xfe\x00"))),
    "empty-input": b"",
}


def main():
    directory = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(directory, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    print(f"wrote {len(SEEDS)} seeds to {directory}")


if __name__ == "__main__":
    main()
