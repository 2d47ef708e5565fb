#!/usr/bin/python3
"""Writes an elevation raster of flat ground with one hill, for a sortie that climbs over it.

  ridge_dem.py OUT.asc LON LAT HALF_WIDTH_M HEIGHT_M

OUT.asc is an ESRI ASCII grid (with OUT.prj: WGS84 degrees) over 10.99..11.04 E,
47.99..48.03 N, cells of 0.0002 degrees, the ground at 400 m above mean sea level and a square
hill HALF_WIDTH_M metres either side of LON, LAT rising HEIGHT_M metres above it.
"""
import math
import sys

WEST, SOUTH, EAST, NORTH, CELL = 10.99, 47.99, 11.04, 48.03, 0.0002
GROUND = 400.0
WGS84 = ('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],'
         'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]]')


def main():
    if len(sys.argv) != 6:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    out = sys.argv[1]
    lon, lat, half, height = (float(v) for v in sys.argv[2:])
    cols, rows = round((EAST - WEST) / CELL), round((NORTH - SOUTH) / CELL)
    metres_lat = 111132.0
    metres_lon = 111320.0 * math.cos(math.radians(lat))
    with open(out, "w") as f:
        f.write("ncols %d\nnrows %d\nxllcorner %.6f\nyllcorner %.6f\ncellsize %.6f\n"
                % (cols, rows, WEST, SOUTH, CELL))
        for row in range(rows):
            y = NORTH - (row + 0.5) * CELL
            line = []
            for col in range(cols):
                x = WEST + (col + 0.5) * CELL
                inside = (abs(x - lon) * metres_lon <= half and
                          abs(y - lat) * metres_lat <= half)
                line.append("%.0f" % (GROUND + height if inside else GROUND))
            f.write(" ".join(line) + "\n")
    with open(out[:-4] + ".prj", "w") as f:
        f.write(WGS84 + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
