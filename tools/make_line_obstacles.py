#!/usr/bin/env python3
"""make_line_obstacles.py TARGETS CONDUCTORS ZONES [COUNT]: for a batch of tower targets (as
make-tower-targets writes them), writes the line through their towers as one conductor (one
span per target, attachments 30 m above each target's datum) and COUNT (default 1000) no-fly
squares of 200 m, 1500 m off the line, spread along it, for timing the obstacle check."""
import json
import math
import sys


def main():
    targets, conductors, zones = sys.argv[1:4]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 1000
    line = []
    for feature in json.load(open(targets))["features"]:
        lon, lat = feature["properties"]["ironTowerLocation"][:2]
        line.append([lon, lat, feature["properties"]["datumElevation"] + 30.0])
    json.dump({"type": "FeatureCollection", "features": [{"type": "Feature", "id": 1,
              "properties": {"name": "batch line", "voltage": 110},
              "geometry": {"type": "LineString", "coordinates": line}}]}, open(conductors, "w"))
    features = []
    step = max(1, len(line) // count)
    for k in range(count):
        lon, lat, _ = line[min(k * step, len(line) - 1)]
        # 1500 m north-west of the tower, across the north-east line; 200 m squares.
        dlat = 1500.0 / 111200.0 * math.cos(math.radians(45))
        dlon = -600.0 / (111200.0 * math.cos(math.radians(lat))) * math.sin(math.radians(45))
        h = 100.0 / 111200.0
        w = 100.0 / (111200.0 * math.cos(math.radians(lat)))
        cx, cy = lon + dlon, lat + dlat
        ring = [[cx - w, cy - h], [cx + w, cy - h], [cx + w, cy + h], [cx - w, cy + h], [cx - w, cy - h]]
        features.append({"type": "Feature", "id": k + 1, "properties": {"name": "zone %d" % (k + 1)},
                         "geometry": {"type": "Polygon", "coordinates": [ring]}})
    json.dump({"type": "FeatureCollection", "features": features}, open(zones, "w"))


if __name__ == "__main__":
    main()
