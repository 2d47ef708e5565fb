#!/usr/bin/env python3
"""Writes the seed corpus of the program fuzz target into fuzz/corpus-program/.

Each seed is three control bytes, the launch sites and a target file, as fuzz/fuzz_program.cpp describes: the
realistic files of examples/ and tests/data/cli/, and edge cases: values that read as NaN or
infinity, huge numbers, invalid UTF-8 and control characters in names and in texts that end up
in failure messages, empty and odd geometries, stripe counts at the bounds, empty and broken
files. Together the seeds write every output format and use every orbit radius.
Run it again after changing the layout: python3 fuzz/make_program_corpus.py
"""

import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "fuzz", "corpus-program")

FORMATS = ["GeoJSON", "GeoJSONSeq", "CSV", "GPKG", "KML", "GPX", "FlatGeobuf"]
# Orbit radii by index: none, 0, 1e-6, 10, 60, 500, 1e5, 1e300.
ORBITS = [None, 0.0, 1e-6, 10.0, 60.0, 500.0, 1e5, 1e300]


# --endurance by index (the first: no sorties) and --max-mission-items by index.
ENDURANCES = [None, 600.0, 1800.0, 1e9]
MISSION_ITEMS = [700, 60, 1000000000, 1]


def header(csv, outputs, two_panels=False, orbit=None, px4=False, endurance=None, items=700,
           sites=(), home=False, transit_speed=False):
    """The control bytes: input kind, one or two output formats, panels and orbit radius,
    firmware; the sorties' endurance, mission items, launch sites, --home and transit speed;
    then each launch site as three little-endian doubles."""
    first = FORMATS.index(outputs[0])
    k = 6 if len(outputs) == 1 else (FORMATS.index(outputs[1]) - first - 1) % len(FORMATS)
    control = (1 if csv else 0) | (first << 1) | (k << 4) | (0x80 if two_panels else 0)
    settings = ORBITS.index(orbit) | (8 if px4 else 0)
    assert len(sites) <= 3
    sorties = (ENDURANCES.index(endurance) | (MISSION_ITEMS.index(items) << 2) |
               (len(sites) << 4) | (0x40 if home else 0) | (0x80 if transit_speed else 0))
    return bytes([control, settings, sorties]) + b"".join(
        struct.pack("<3d", *site) for site in sites)


def repo_file(path):
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()


def collection(*features):
    return b'{"type":"FeatureCollection","features":[\n' + b",\n".join(features) + b"\n]}\n"


def feature(properties, geometry=b'{"type":"Point","coordinates":[8.501,47.251,430]}'):
    return b'{"type":"Feature","properties":{' + properties + b'},"geometry":' + geometry + b"}"


TOWER = (b'"k310SearchType":3,"ironTowerLocation":[8.5,47.25,431],"relativeHeight":100,'
         b'"datumElevation":430,"featureSize":300,"imagingPixel":24')


def tower(extra=b"", stripes=b"3", geometry=None):
    properties = TOWER + b',"stripeCount":' + stripes + extra
    return feature(properties) if geometry is None else feature(properties, geometry)


SQUARE = (b'{"type":"Polygon","coordinates":[[[8.5,47.25,430],[8.502,47.25,430],'
          b'[8.502,47.252,430],[8.5,47.252,430],[8.5,47.25,430]]]}')

CSV_HEAD = b"WKT,name,k310SearchType,ironTowerLocation,relativeHeight,datumElevation,stripeCount\n"


def csv_row(name, values=b"3,\"[8.5, 47.25, 431]\",100,430,3", wkt=b"POINT (8.501 47.251 430)"):
    return b'"' + wkt + b'",' + name + b"," + values + b"\n"


SEEDS = {
    # Realistic files, each through other formats.
    "towers-geojson-gpkg": header(False, ["GeoJSON", "GPKG"]) + repo_file("examples/towers.geojson"),
    "towers-kml-gpx-orbit-60": header(False, ["KML", "GPX"], orbit=60.0)
    + repo_file("examples/towers.geojson"),
    "towers-fgb-seq-two-panels": header(False, ["FlatGeobuf", "GeoJSONSeq"], two_panels=True)
    + repo_file("examples/towers.geojson"),
    "towers-csv-orbit-1e300": header(False, ["CSV", "GeoJSON"], orbit=1e300)
    + repo_file("examples/towers.geojson"),
    "towers-gpkg-orbit-1e5": header(False, ["GPKG"], orbit=1e5) + repo_file("examples/towers.geojson"),
    "towers-gpx-orbit-0": header(False, ["GPX", "KML"], orbit=0.0)
    + repo_file("examples/towers.geojson"),
    "odd-values-gpkg-kml": header(False, ["GPKG", "KML"]) + repo_file("tests/data/cli/odd_values.geojson"),
    "shapes-gpx-fgb": header(False, ["GPX", "FlatGeobuf"], orbit=1e-6)
    + repo_file("tests/data/cli/shapes.geojson"),
    "properties-csv-seq": header(False, ["CSV", "GeoJSONSeq"], orbit=10.0)
    + repo_file("tests/data/cli/properties.geojson"),
    "truncated-geojson": header(False, ["GeoJSON"]) + repo_file("tests/data/cli/truncated.geojson"),
    "targets-csv-geojson-gpx": header(True, ["GeoJSON", "GPX"], orbit=500.0)
    + repo_file("tests/data/cli/targets.csv"),

    # Values that read as NaN or infinity.
    "nan-like-geojson": header(False, ["GeoJSON", "CSV"]) + collection(
        tower(b',"relativeHeight":NaN'),
        tower(b',"featureSize":Infinity'),
        tower(b',"datumElevation":-Infinity,"ironTowerLocation":[NaN,47.25]'),
        tower(stripes=b"NaN"),
        tower(b',"relativeHeight":"nan","featureSize":"inf"'),
        tower(geometry=b'{"type":"Point","coordinates":[NaN,47.25]}'),
        feature(b'"k310SearchType":1', b'{"type":"LineString","coordinates":[[8.5,NaN],[Infinity,47]]}'),
        feature(b'"k310SearchType":4', b'{"type":"Polygon","coordinates":[[[8.5,47.25,NaN],'
                b'[8.6,47.25,1],[8.6,47.3,Infinity],[8.5,47.25,NaN]]]}'),
        feature(b'"k310SearchType":NaN')),
    "nan-like-csv": header(True, ["GPKG", "GeoJSONSeq"]) + CSV_HEAD
    + csv_row(b"nan-height", b'3,"[8.5, 47.25, 431]",nan,430,3')
    + csv_row(b"inf-datum", b'3,"[8.5, 47.25, 431]",100,-inf,3')
    + csv_row(b"overflowing", b'3,"[8.5, 47.25, 431]",1e999,430,2')
    + csv_row(b"nan-tower", b'3,"[nan, 47.25, 431]",100,430,2')
    + csv_row(b"nan-point", wkt=b"POINT (nan 47.25)")
    + csv_row(b"type-inf", b'inf,"[8.5, 47.25]",100,430,2'),

    # Huge and tiny numbers.
    "huge-numbers": header(False, ["KML", "FlatGeobuf"]) + collection(
        tower(b',"featureSize":1e308'),
        tower(b',"relativeHeight":1.7976931348623157e308,"datumElevation":1.7976931348623157e308'),
        tower(b',"ironTowerLocation":[1e308,47.25,1e308]'),
        tower(stripes=b"1e300"),
        tower(b',"imagingPixel":1e-320,"featureSize":5e-324'),
        tower(geometry=b'{"type":"Point","coordinates":[179.99999999999997,89.99999999999999,1e308]}'),
        tower(geometry=b'{"type":"Point","coordinates":[540,-90]}'),
        feature(b'"k310SearchType":2', b'{"type":"LineString","coordinates":[[1e308,90],'
                b'[-1e308,-90]]}'),
        feature(b'"k310SearchType":2147483648'),
        feature(b'"k310SearchType":3,"stripeCount":9223372036854775807')),
    "huge-numbers-csv": header(True, ["GPX", "GeoJSON"], two_panels=True) + CSV_HEAD
    + csv_row(b"far", wkt=b"POINT (1e308 -90 1e308)")
    + csv_row(b"high", b'3,"[8.5, 47.25, 431]",1e308,1e308,3')
    + csv_row(b"big-type", b'99999999999999999999,"[8.5, 47.25]",100,430,3'),

    # Bad bytes in names and in texts that become failure messages.
    "invalid-utf8-names": header(False, ["GeoJSON", "KML"]) + collection(
        tower(b',"name":"overlong \xc0\xaf surrogate \xed\xa0\x80 cut \xe6\x9d"'),
        tower(b',"name":"\xff\xfe\xf5\x80 lone \x80\xbf and \xf4\x90\x80\x80"'),
        tower(b',"name":"ends inside a character \xf0\x9f\x98"'),
        feature(b'"name":"area \xe6\x9d\xb1 \xc3","k310SearchType":1', SQUARE),
        feature(b'"name":"bad type","k310SearchType":"\xc3\x28\xa0\xa1"'),
        tower(stripes=b'"\xe2\x82"')),
    "invalid-utf8-csv": header(True, ["KML", "CSV"]) + CSV_HEAD
    + csv_row(b'"caf\xe9 \xc0\xaf"')
    + csv_row(b"\xed\xbf\xbf\xef\xbf\xbe", b'"\xff",x,100,430,3')
    + csv_row(b'"cut \xe6\x9d"', b'3,"[8.5, 47.25, 431]",100,430,"\xf0\x9f"'),
    "control-characters": header(False, ["GPX", "GeoJSONSeq"]) + collection(
        tower(b',"name":"bell \\u0007 escape \\u001b[31m nul \\u0000 after"'),
        tower(b',"name":"raw \x01\x02\x1f and tab\\t newline\\n cr\\r"'),
        tower(b',"name":"\\ufffe \\uffff \\ud800 \\udfff lone surrogates"'),
        feature(b'"name":"<&>\\"\'","k310SearchType":"\\u0001"'),
        tower(stripes=b'"\\u00073"')),
    "control-characters-csv": header(True, ["FlatGeobuf", "GPX"]) + CSV_HEAD
    + csv_row(b'"bell \x07 escape \x1b[0m"')
    + csv_row(b'"multi\nline\r\nname"', b'"3\x01",x,100,430,3')
    + csv_row(b"nul\x00inside"),

    # Empty and odd geometries.
    "empty-geometries": header(False, ["GeoJSON", "FlatGeobuf"], two_panels=True) + collection(
        tower(geometry=b'{"type":"Point","coordinates":[]}'),
        tower(geometry=b"null"),
        tower(geometry=b'{"type":"GeometryCollection","geometries":[]}'),
        feature(b'"k310SearchType":1', b'{"type":"Polygon","coordinates":[]}'),
        feature(b'"k310SearchType":2', b'{"type":"LineString","coordinates":[[8.5,47.25]]}'),
        feature(b'"k310SearchType":4', b'{"type":"MultiPolygon","coordinates":[[]]}'),
        feature(b'"k310SearchType":1', b'{"type":"GeometryCollection","geometries":['
                b'{"type":"Point","coordinates":[8.5,47.25]},{"type":"LineString","coordinates":[]}]}'),
        feature(b'"k310SearchType":2', b'{"type":"Point","coordinates":[8.5]}'),
        feature(b"")),
    "empty-geometries-csv": header(True, ["GPKG", "GPX"]) + CSV_HEAD
    + csv_row(b"empty", wkt=b"POINT EMPTY")
    + csv_row(b"none", wkt=b"")
    + csv_row(b"line", b'2,"[8.5, 47.25]",100,430,', wkt=b"LINESTRING EMPTY")
    + csv_row(b"junk", wkt=b"POINT (8.5"),

    # Stripe counts and feature counts at the bounds.
    "stripes-at-the-budget": header(False, ["GeoJSONSeq", "GPKG"], orbit=10.0)
    + collection(tower(stripes=b"32")),
    "stripes-refused": header(False, ["CSV", "KML"]) + collection(
        tower(stripes=b"100001"), tower(stripes=b"2147483647"), tower(stripes=b"0"),
        tower(stripes=b"-1"), tower(stripes=b'" 5 "'), tower(stripes=b"2.9"),
        tower(stripes=b"[3]"), tower(stripes=b"true")),
    "stripes-over-the-budget": header(False, ["GeoJSON"]) + collection(tower(stripes=b"33")),
    "many-targets": header(False, ["GPX", "CSV"], two_panels=True) + collection(
        *[feature(b'"k310SearchType":%d' % (1 + i % 2),
                  b'{"type":"Point","coordinates":[%.3f,47.25]}' % (8.5 + i / 1000))
          for i in range(32)]),
    "search-types": header(False, ["KML", "GeoJSON"], orbit=500.0) + collection(
        feature(b'"k310SearchType":1', SQUARE),
        feature(b'"k310SearchType":2', SQUARE),
        feature(b'"k310SearchType":4', SQUARE),
        feature(b'"k310SearchType":4,"isEntery":true', b'{"type":"MultiPoint","coordinates":[]}'),
        tower(stripes=b"1"), tower(stripes=b"2", extra=b',"featureSize":0'),
        feature(b'"k310SearchType":0'), feature(b'"k310SearchType":5')),

    # Sorties: from the targets' anchors, from launch sites, from home; budgets and item
    # limits that bind and that never do; launch sites that are no positions.
    "towers-sorties-1800": header(False, ["GeoJSON"], endurance=1800.0)
    + repo_file("examples/towers.geojson"),
    "towers-sorties-600-two-sites": header(False, ["GPKG"], endurance=600.0,
                                           sites=[(8.5, 47.25, 400.0), (8.51, 47.26, 420.0)])
    + repo_file("examples/towers.geojson"),
    "towers-sorties-never-bound-home": header(False, ["CSV"], endurance=1e9, items=1000000000,
                                              home=True)
    + repo_file("examples/towers.geojson"),
    "towers-sorties-one-item-px4": header(False, ["KML"], px4=True, endurance=1800.0, items=1)
    + repo_file("examples/towers.geojson"),
    "towers-sorties-few-items-transit-speed": header(False, ["GeoJSONSeq"], endurance=1800.0,
                                                     items=60, transit_speed=True,
                                                     sites=[(8.505, 47.255, 410.0)])
    + repo_file("examples/towers.geojson"),
    "towers-sorties-far-site": header(False, ["FlatGeobuf"], endurance=1800.0,
                                    sites=[(0.0, 0.0, 0.0)])
    + repo_file("examples/towers.geojson"),
    "towers-sorties-sites-no-positions": header(False, ["GeoJSON"], endurance=1800.0,
                                              sites=[(10.99, 1e300, 400.0),
                                                     (float("nan"), 48.0, 400.0),
                                                     (10.99, 48.0, float("inf"))])
    + repo_file("examples/towers.geojson"),
    "towers-sorties-site-at-the-pole": header(False, ["GPX"], endurance=600.0,
                                            sites=[(179.9999999, 89.9999999, 8999.0)])
    + repo_file("examples/towers.geojson"),

    # Files that are no target source.
    "empty-file-geojson": header(False, ["GeoJSON"]),
    "empty-file-csv": header(True, ["CSV"]),
    "header-only-csv": header(True, ["GeoJSONSeq", "FlatGeobuf"]) + CSV_HEAD,
    "not-a-collection": header(False, ["GPKG"]) + repo_file("tests/data/cli/features_not_a_list.geojson"),
}


def main():
    # Seeds kept from the fuzzer's findings stay: only the generated ones are rewritten.
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"wrote {len(SEEDS)} seeds to {OUT}")


if __name__ == "__main__":
    main()
