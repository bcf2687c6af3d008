#!/usr/bin/env python3
"""Writes feldau.osm: Feldau, a small made-up town on the Liechtenstein/Switzerland border.

The town is a street grid in Liechtenstein just east of the border, with a tolled motorway that
crosses the border south of it, a road from the Swiss village of Unterried, a roundabout, one-way
streets, a private factory road, two turn restrictions (plus one via-way and one broken
restriction that the importer must skip), three charging stations with different plugs and
powers, house addresses and named places. Every id and coordinate is fixed, so the output is the
same on every run:

    python3 examples/make_sample_town.py > examples/feldau.osm
"""

import math
import sys
from xml.sax.saxutils import quoteattr

nodes = {}      # id -> (lat, lon, tags)
ways = []       # (id, [node ids], tags)
relations = []  # (id, [(type, ref, role)], tags)
_next_node = [1000]
_next_way = [100]


def node(lat, lon, **tags):
    nid = _next_node[0]
    _next_node[0] += 1
    nodes[nid] = (round(lat, 7), round(lon, 7), tags)
    return nid


def way(node_ids, **tags):
    wid = _next_way[0]
    _next_way[0] += 1
    ways.append((wid, list(node_ids), {k.replace("__", ":"): v for k, v in tags.items()}))
    return wid


def chain(a, b, lat_a, lon_a, lat_b, lon_b, inner=2):
    """Node ids from a to b with `inner` new nodes evenly between them."""
    ids = [a]
    for k in range(1, inner + 1):
        t = k / (inner + 1)
        ids.append(node(lat_a + (lat_b - lat_a) * t, lon_a + (lon_b - lon_a) * t))
    ids.append(b)
    return ids


# --- The street grid (Liechtenstein side) --------------------------------------------------------
LAT0, DLAT = 47.1900, 0.0030
LON0, DLON = 9.5000, 0.0040
ROWS, COLS = 6, 6
grid = [[node(LAT0 + i * DLAT, LON0 + j * DLON) for j in range(COLS)] for i in range(ROWS)]


def pos(i, j):
    return LAT0 + i * DLAT, LON0 + j * DLON


def row_nodes(i, j0, j1):
    ids = [grid[i][j0]]
    for j in range(j0, j1):
        ids += chain(grid[i][j], grid[i][j + 1], *pos(i, j), *pos(i, j + 1))[1:]
    return ids


def col_nodes(j, i0, i1):
    ids = [grid[i0][j]]
    for i in range(i0, i1):
        ids += chain(grid[i][j], grid[i + 1][j], *pos(i, j), *pos(i + 1, j))[1:]
    return ids


row_names = ["Feldweg", "Mühlegasse", "Landstrasse", "Lindenweg", "Schulweg", "Bergstrasse"]
col_names = ["Grenzstrasse", "Rosenweg", "Dorfgasse", "Kirchgasse", "Gartenweg", "Rietstrasse"]

# Rows. Landstrasse (row 2) is the main street, split at Kirchgasse for the no-left-turn;
# Schulweg (row 4) is split at Rosenweg for the only-straight-on.
way(row_nodes(0, 0, 5), highway="tertiary", name=row_names[0], maxspeed="LI:urban")
way(row_nodes(1, 0, 5), highway="residential", name=row_names[1], oneway="yes", maxspeed="30")
landstrasse_west = way(row_nodes(2, 0, 3), highway="primary", name=row_names[2], maxspeed="50")
landstrasse_east = way(row_nodes(2, 3, 5), highway="primary", name=row_names[2], maxspeed="50")
way(row_nodes(3, 0, 5), highway="residential", name=row_names[3], oneway="-1", maxspeed="20 mph")
schulweg_west = way(row_nodes(4, 0, 1), highway="residential", name=row_names[4])
schulweg_east = way(row_nodes(4, 1, 5), highway="residential", name=row_names[4])
way(row_nodes(5, 0, 5), highway="unclassified", name=row_names[5], surface="gravel")

# Columns.
way(col_nodes(0, 0, 5), highway="secondary", name=col_names[0], maxspeed="50")
rosenweg_south = way(col_nodes(1, 0, 4), highway="residential", name=col_names[1])
rosenweg_north = way(col_nodes(1, 4, 5), highway="residential", name=col_names[1])
way(col_nodes(2, 0, 5), highway="living_street", name=col_names[2])
kirchgasse_south = way(col_nodes(3, 0, 2), highway="residential", name=col_names[3])
kirchgasse_north = way(col_nodes(3, 2, 5), highway="residential", name=col_names[3])
way(col_nodes(4, 0, 5), highway="residential", name=col_names[4], surface="asphalt")
way(col_nodes(5, 0, 5), highway="tertiary", name=col_names[5])

# --- Roundabout at the east end of Landstrasse ---------------------------------------------------
RB_LAT, RB_LON, RB_R = 47.1960, 9.5250, 0.0006
ring = [node(RB_LAT + RB_R * math.cos(a), RB_LON + RB_R * 1.47 * math.sin(a))
        for a in [k * 2 * math.pi / 8 for k in range(8)]]
# Counter-clockwise seen from above: north, west, south, east order reversed for driving on the right.
ring_ccw = [ring[0], ring[7], ring[6], ring[5], ring[4], ring[3], ring[2], ring[1]]
way(ring_ccw + [ring_ccw[0]], highway="primary", junction="roundabout", name="Kreisel Feldau")
west_entry = ring[6]   # angle 270°: west point
east_exit = ring[2]    # angle 90°: east point
north_exit = ring[0]
way(chain(grid[2][5], west_entry, *pos(2, 5), RB_LAT, RB_LON - RB_R * 1.47, inner=1),
    highway="primary", name="Landstrasse", maxspeed="50")
trunk_end = node(47.1960, 9.5550)
way(chain(east_exit, trunk_end, RB_LAT, RB_LON + RB_R * 1.47, 47.1960, 9.5550, inner=4),
    highway="trunk", name="Ostring", maxspeed="80", ref="28")
# North out of the town and beyond both boundaries (no country there).
north_end = node(47.2280, 9.5250)
nordstrasse = chain(north_exit, north_end, RB_LAT + RB_R, RB_LON, 47.2280, 9.5250, inner=6)
way(nordstrasse, highway="tertiary", name="Nordstrasse", maxspeed="80")
# A short trunk link and a primary link at the trunk's end.
tl_end = node(47.1985, 9.5560)
way(chain(trunk_end, tl_end, 47.1960, 9.5550, 47.1985, 9.5560, inner=1), highway="trunk_link")
pl_end = node(47.2000, 9.5540)
way([tl_end, pl_end], highway="primary_link")
way([pl_end, nordstrasse[1]], highway="tertiary_link")  # joins Nordstrasse

# --- Motorway with toll across the border, south of the town ------------------------------------
MW_E, MW_W = 47.1836, 47.1842   # eastbound and westbound carriageways
mw_lons = [9.4600 + k * 0.0050 for k in range(17)]  # 9.46 .. 9.54
east_nodes = [node(MW_E, lon) for lon in mw_lons]
west_nodes = [node(MW_W, lon) for lon in reversed(mw_lons)]
way(east_nodes, highway="motorway", ref="A 13", toll="yes", maxspeed="CH:motorway", name="Rheintalautobahn")
way(west_nodes, highway="motorway", ref="A 13", toll="yes", maxspeed="120", name="Rheintalautobahn")
# Junction Feldau at lon 9.51: exits and entries to Feldweg/Dorfgasse corner (grid[0][2]).
east_at = {round(lon, 4): n for lon, n in zip(mw_lons, east_nodes)}
west_at = {round(lon, 4): n for lon, n in zip(reversed(mw_lons), west_nodes)}
j_lat, j_lon = pos(0, 2)
way(chain(east_at[9.505], grid[0][2], MW_E, 9.505, j_lat, j_lon), highway="motorway_link", toll="yes")
way(chain(grid[0][2], east_at[9.515], j_lat, j_lon, MW_E, 9.515), highway="motorway_link")
way(chain(west_at[9.515], grid[0][3], MW_W, 9.515, *pos(0, 3)), highway="motorway_link")
way(chain(grid[0][3], west_at[9.505], *pos(0, 3), MW_W, 9.505), highway="motorway_link")
# Junction Unterried on the Swiss side at lon 9.475: links to the village road.
ur_center = node(47.1920, 9.4750)
way(chain(east_at[9.47], ur_center, MW_E, 9.47, 47.1920, 9.4750, inner=2), highway="motorway_link")
way(chain(ur_center, east_at[9.48], 47.1920, 9.4750, MW_E, 9.48, inner=2), highway="motorway_link")
way(chain(west_at[9.48], ur_center, MW_W, 9.48, 47.1920, 9.4750, inner=2), highway="motorway_link")
way(chain(ur_center, west_at[9.47], 47.1920, 9.4750, MW_W, 9.47, inner=2), highway="motorway_link")

# --- Unterried (Switzerland) and the road into Feldau --------------------------------------------
ur_square = node(47.1960, 9.4700)
way(chain(ur_center, ur_square, 47.1920, 9.4750, 47.1960, 9.4700, inner=3),
    highway="secondary", name="Bahnhofstrasse", maxspeed="CH:urban")
way(chain(ur_square, grid[2][0], 47.1960, 9.4700, *pos(2, 0), inner=8),
    highway="primary", name="Zollstrasse", maxspeed="CH:rural")
ur_nodes = [ur_square]
for k in range(1, 5):
    ur_nodes.append(node(47.1960 + k * 0.0012, 9.4700 - k * 0.0004))
way(ur_nodes, highway="residential", name="Dorfstrasse")
ur_service_end = node(47.1990, 9.4660)
way([ur_nodes[2], node(47.1987, 9.4675), ur_service_end], highway="service", service="driveway")

# --- Private factory road, a delivery-only lane and a forestry track -----------------------------
fab_a = node(47.2075, 9.5240)
fab_b = node(47.2085, 9.5270)
way(chain(grid[5][5], fab_a, *pos(5, 5), 47.2075, 9.5240, inner=1) + [fab_b],
    highway="service", access="private", name="Werkstrasse")
way(chain(grid[4][4], grid[5][5], *pos(4, 4), *pos(5, 5), inner=1),
    highway="service", motor_vehicle="delivery", name="Lieferweg")
forst_end = node(47.2100, 9.5060)
way(chain(grid[5][1], forst_end, *pos(5, 1), 47.2100, 9.5060, inner=2),
    highway="unclassified", access="no", motor_vehicle="forestry", name="Waldweg")

# --- Turn restrictions ---------------------------------------------------------------------------
relations.append((10, [("way", kirchgasse_south, "from"), ("node", grid[2][3], "via"),
                       ("way", landstrasse_west, "to")],
                  {"type": "restriction", "restriction": "no_left_turn"}))
relations.append((11, [("way", schulweg_west, "from"), ("node", grid[4][1], "via"),
                       ("way", schulweg_east, "to")],
                  {"type": "restriction", "restriction:motorcar": "only_straight_on"}))
# Skipped: a via-way restriction and one whose to-way is missing from the extract.
relations.append((12, [("way", rosenweg_south, "from"), ("way", schulweg_east, "via"),
                       ("way", rosenweg_north, "to")],
                  {"type": "restriction", "restriction": "no_u_turn"}))
relations.append((13, [("way", landstrasse_east, "from"), ("node", grid[2][5], "via"),
                       ("way", 99999, "to")],
                  {"type": "restriction", "restriction": "no_right_turn"}))

# --- Charging stations ---------------------------------------------------------------------------
node(47.1963, 9.5082, amenity="charging_station", operator="Rheinwerk Energie", network="Rheinwerk",
     **{"socket:type2": "2", "socket:type2:output": "22 kW", "capacity": "2", "name": "Ladestation Post"})
node(47.1860, 9.5150, amenity="charging_station", operator="Voltwerk", network="Voltwerk HPC",
     **{"socket:type2_combo": "4", "socket:type2_combo:output": "150 kW", "socket:chademo": "1",
        "socket:chademo:output": "50 kW", "name": "Schnellladepark Feldau"})
node(47.1966, 9.4712, amenity="charging_station", operator="EW Unterried",
     **{"charging_station:output": "50 kW", "socket:type2": "1", "socket:type2_combo": "1",
        "name": "Ladepunkt Gemeindehaus"})

# --- Addresses and named places ------------------------------------------------------------------
def addr(lat, lon, street, number, city="Feldau", postcode="9499", country="LI", **tags):
    tags.update({"addr:street": street, "addr:housenumber": str(number), "addr:city": city,
                 "addr:postcode": postcode, "addr:country": country})
    return node(lat, lon, **tags)


for i in range(ROWS):
    for j in range(COLS - 1):
        lat, lon = pos(i, j)
        addr(lat + 0.0002, lon + 0.0013, row_names[i], 2 * j + 1)
        addr(lat - 0.0002, lon + 0.0027, row_names[i], 2 * j + 2)
for j in range(COLS):
    for i in range(0, ROWS - 1, 2):
        lat, lon = pos(i, j)
        addr(lat + 0.0015, lon + 0.0003, col_names[j], i + 1)
for k in range(1, 5):
    addr(47.1960 + k * 0.0012, 9.4703 - k * 0.0004, "Dorfstrasse", k, city="Unterried", postcode="9469",
         country="CH")

addr(47.1962, 9.5090, "Landstrasse", 12, amenity="post_office", name="Post Feldau", operator="Post AG")
addr(47.1932, 9.5130, "Mühlegasse", 4, shop="bakery", name="Beck Frommelt")
addr(47.1958, 9.5170, "Landstrasse", 21, amenity="fuel", brand="Rheinoil", name="Tankstelle Feldau")
addr(47.1990, 9.5045, "Lindenweg", 8, tourism="hotel", name="Hotel Rheinblick")
node(47.1995, 9.5115, amenity="restaurant", name="Gasthaus Krone")
addr(47.1968, 9.4715, "Dorfstrasse", 10, city="Unterried", postcode="9469", country="CH",
     amenity="townhall", name="Gemeindehaus Unterried")
# The school is mapped as a building outline: its address point is the outline's centroid.
school = [node(47.2021, 9.5122), node(47.2021, 9.5138), node(47.2029, 9.5138), node(47.2029, 9.5122)]
way(school + [school[0]], building="school", amenity="school", name="Primarschule Feldau",
    addr__street="Schulweg", addr__housenumber="3", addr__city="Feldau", addr__postcode="9499")

# --- Country boundaries: the border runs north-south at lon 9.497 --------------------------------
b_s, b_n = node(47.1700, 9.4970), node(47.2200, 9.4970)
border = way([b_s, node(47.1950, 9.4968), b_n], boundary="administrative", admin_level="2")
li_rest = way([b_n, node(47.2200, 9.5600), node(47.1700, 9.5600), b_s], boundary="administrative",
              admin_level="2")
ch_rest = way([b_n, node(47.2200, 9.4500), node(47.1700, 9.4500), b_s], boundary="administrative",
              admin_level="2")
relations.append((20, [("way", border, "outer"), ("way", li_rest, "outer")],
                  {"type": "boundary", "boundary": "administrative", "admin_level": "2",
                   "name": "Liechtenstein", "ISO3166-1": "LI"}))
relations.append((21, [("way", border, "outer"), ("way", ch_rest, "outer")],
                  {"type": "boundary", "boundary": "administrative", "admin_level": "2",
                   "name": "Schweiz", "ISO3166-1": "CH"}))
node(47.1960, 9.5120, place="village", name="Feldau")
node(47.1960, 9.4700, place="hamlet", name="Unterried")


def tags_xml(tags, indent):
    return "".join(f'{indent}<tag k={quoteattr(k)} v={quoteattr(str(v))}/>\n' for k, v in tags.items())


def main():
    out = sys.stdout
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
    out.write('<osm version="0.6" generator="make_sample_town.py">\n')
    out.write('  <bounds minlat="47.1700" minlon="9.4500" maxlat="47.2300" maxlon="9.5600"/>\n')
    attrs = 'version="1" timestamp="2026-01-01T00:00:00Z"'
    for nid in sorted(nodes):
        lat, lon, tags = nodes[nid]
        if tags:
            out.write(f'  <node id="{nid}" {attrs} lat="{lat:.7f}" lon="{lon:.7f}">\n')
            out.write(tags_xml(tags, "    "))
            out.write("  </node>\n")
        else:
            out.write(f'  <node id="{nid}" {attrs} lat="{lat:.7f}" lon="{lon:.7f}"/>\n')
    for wid, refs, tags in ways:
        out.write(f'  <way id="{wid}" {attrs}>\n')
        for r in refs:
            out.write(f'    <nd ref="{r}"/>\n')
        out.write(tags_xml(tags, "    "))
        out.write("  </way>\n")
    for rid, members, tags in relations:
        out.write(f'  <relation id="{rid}" {attrs}>\n')
        for mtype, ref, role in members:
            out.write(f'    <member type="{mtype}" ref="{ref}" role="{role}"/>\n')
        out.write(tags_xml(tags, "    "))
        out.write("  </relation>\n")
    out.write("</osm>\n")


if __name__ == "__main__":
    main()
