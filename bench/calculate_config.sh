# Sourced by the calculate benchmarks: write_calculate_config DIR writes a configuration directory
# whose `local` target is the cluster of the PG* variables that `scripts/pg start` exports, with a
# (0, 0) route and an empty vehicle file.
write_calculate_config() {
  local dir=$1
  mkdir -p "$dir/vehicles"
  yaml_quote() { local s=${1//\'/\'\'}; printf "'%s'" "$s"; }
  cat >"$dir/database.yaml" <<YAML
local:
  host: $(yaml_quote "$PGHOST")
  port: $PGPORT
  user: $(yaml_quote "$PGUSER")
  password: $(yaml_quote "$PGPASSWORD")
  database: $(yaml_quote "$PGDATABASE")
YAML
  printf 'route:\n  start:\n    latitude: 0\n    longitude: 0\n  end:\n    latitude: 0\n    longitude: 0\n' \
    >"$dir/navigation.yaml"
  : >"$dir/vehicles/urban_ev.yaml"
}
