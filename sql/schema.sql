-- The road network, charging stations and address points that pathsmith reads.
-- pathsmith only reads these relations; an importer fills them. Geometries are WGS 84
-- (SRID 4326, longitude first) so that ST_MakeEnvelope(..., 4326) filters and ::geography
-- distances work on them directly.

CREATE EXTENSION IF NOT EXISTS postgis;

-- Every OSM node that takes part in the road network.
CREATE TABLE nodes (
    id       bigint PRIMARY KEY,
    lat      double precision NOT NULL,
    lon      double precision NOT NULL,
    geometry geometry(Point, 4326) NOT NULL
);
CREATE INDEX nodes_geometry_idx ON nodes USING gist (geometry);

-- One row per directed edge; a two-way road has a row in each direction. Duplicate rows are
-- allowed (the one-way statistics count them), so there is no key.
CREATE TABLE routing_edges (
    from_node        bigint NOT NULL,
    to_node          bigint NOT NULL,
    way_id           bigint,
    distance_m       real NOT NULL,
    highway_type     text,
    speed_limit_kmh  smallint,
    is_toll          boolean NOT NULL DEFAULT false,
    surface          text,
    country_code     text,
    from_elevation_m real,
    to_elevation_m   real
);
-- The node loader asks, per node, whether an edge starts or ends there.
CREATE INDEX routing_edges_from_node_idx ON routing_edges (from_node);
CREATE INDEX routing_edges_to_node_idx ON routing_edges (to_node);

-- One row per OSM way of the road network.
CREATE TABLE road_segments (
    id       bigint PRIMARY KEY,
    geometry geometry(LineString, 4326) NOT NULL
);
CREATE INDEX road_segments_geometry_idx ON road_segments USING gist (geometry);

-- Membership of nodes in ways. A node may occur twice in one way (closed ways), so there is no key.
CREATE TABLE way_nodes (
    way_id  bigint NOT NULL,
    node_id bigint NOT NULL
);
CREATE INDEX way_nodes_way_id_idx ON way_nodes (way_id);
CREATE INDEX way_nodes_node_id_idx ON way_nodes (node_id);

CREATE TABLE charging_stations (
    id         bigint PRIMARY KEY,
    source     text NOT NULL,
    lat        double precision NOT NULL,
    lon        double precision NOT NULL,
    power_kw   real,
    operator   text,
    network    text,
    plug_types text,  -- comma-separated plug names, e.g. 'type2,ccs'
    is_fast_ac boolean NOT NULL DEFAULT false,
    is_fast_dc boolean NOT NULL DEFAULT false,
    geometry   geometry(Point, 4326) NOT NULL
);
CREATE INDEX charging_stations_geometry_idx ON charging_stations USING gist (geometry);

-- Addressable places: buildings with an address, shops, amenities, charging stations.
CREATE TABLE address_points (
    id          bigserial PRIMARY KEY,
    lat         double precision NOT NULL,
    lon         double precision NOT NULL,
    name        text,
    street      text,
    housenumber text,
    city        text,
    postcode    text,
    country     text,
    category    text,
    brand       text,
    operator    text,
    geometry    geometry(Point, 4326) NOT NULL
);
CREATE INDEX address_points_geometry_idx ON address_points USING gist (geometry);

-- The address search reads this view, so the table behind it can change shape freely.
CREATE VIEW addresses AS
SELECT lat, lon, name, street, housenumber, city, postcode, country, category, brand, operator
FROM address_points;
