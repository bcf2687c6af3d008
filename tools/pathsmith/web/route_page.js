// Draws the route of the --map page from the JSON in #route-data: the header, the map (one line
// per leg, a marker per start, stop and end), the charts, and the marker that follows a chart's
// cursor along the route. Marks the root element as drawn at the end, with counts for checking.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('route-data').textContent);
  var texts = data.texts;
  var root = document.documentElement;
  var legColours = ['#0969da', '#bc4c00'];

  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function drawHeader() {
    document.title = texts.title;
    document.getElementById('title').textContent = texts.title;
    var facts = document.getElementById('facts');
    texts.header.forEach(function (line) {
      var row = element('div');
      row.appendChild(element('dt', '', line[0]));
      row.appendChild(element('dd', '', line[1]));
      facts.appendChild(row);
    });
  }

  var latlngs = data.lat.map(function (lat, i) { return [lat, data.lon[i]]; });
  var map = L.map('map', { maxZoom: 19 });
  // Tiles when the browser is online; offline the lines, markers and scale draw on the plain
  // background of #map.
  if (navigator.onLine) {
    L.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', {
      maxZoom: 19,
      attribution: '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors'
    }).addTo(map);
  }
  L.control.scale({ imperial: false }).addTo(map);
  if (latlngs.length > 0) {
    map.fitBounds(L.latLngBounds(latlngs), { padding: [24, 24], maxZoom: 17 });
  } else {
    map.setView([0, 0], 2);
  }

  // Every position stays a vertex: no smoothing, no clipping to the view.
  var legVertices = data.legs.map(function (leg, i) {
    var line = L.polyline(latlngs.slice(leg[0], leg[0] + leg[1]), {
      color: legColours[i % legColours.length], weight: 5, opacity: 0.9,
      smoothFactor: 0, noClip: true, className: 'route-leg'
    }).addTo(map);
    return line.getLatLngs().length;
  });

  function popup(marker) {
    var node = element('div', 'route-popup');
    node.appendChild(element('strong', '', marker.name));
    node.appendChild(document.createTextNode(marker.description));
    return node;
  }

  var markerLabels = { start: 'A', stop: '\u26a1', end: 'B' };
  texts.markers.forEach(function (marker) {
    var icon = L.divIcon({
      className: 'route-marker route-marker-' + marker.kind,
      html: markerLabels[marker.kind], iconSize: [22, 22]
    });
    L.marker(latlngs[marker.position], { icon: icon, title: marker.name }).bindPopup(popup(marker)).addTo(map);
  });

  // The marker that follows a chart's cursor, made on the first hover.
  var cursor = null;
  function showCursorAt(km) {
    if (latlngs.length === 0) return;
    var lo = 0;
    var hi = data.km.length - 1;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (data.km[mid] < km) lo = mid + 1; else hi = mid;
    }
    if (!cursor) {
      cursor = L.circleMarker(latlngs[lo], { radius: 7, color: '#000', fillColor: '#ffd33d', fillOpacity: 1,
        className: 'route-cursor' }).addTo(map);
    } else {
      cursor.setLatLng(latlngs[lo]);
    }
  }

  var chartCount = 0;
  function addChart(kind, title, series, columns) {
    var section = element('section', 'chart');
    section.setAttribute('data-chart', kind);
    section.appendChild(element('h2', '', title));
    document.getElementById('charts').appendChild(section);
    var width = Math.max(320, document.getElementById('charts').clientWidth - 32);
    new uPlot({
      width: width, height: 200,
      scales: { x: { time: false } },
      axes: [{ label: 'km' }, { label: series[0].label }],
      series: [{ label: 'km' }].concat(series),
      hooks: {
        setCursor: [function (u) {
          var idx = u.cursor.idx;
          if (idx !== null && idx !== undefined) showCursorAt(u.data[0][idx]);
        }]
      }
    }, columns, section);
    chartCount += 1;
  }

  if (data.ele) {
    addChart('elevation', 'Elevation', [{ label: 'Elevation (m)', stroke: '#1a7f37', width: 2,
      fill: 'rgba(26,127,55,0.12)', spanGaps: false }], [data.km, data.ele]);
  }
  if (data.batteryKm) {
    var reserve = data.batteryKm.map(function () { return data.reserveKwh; });
    // A stop is the sample whose successor lies at the same distance (arrival, then departure).
    var stops = data.batteryKwh.map(function (kwh, i) {
      return i + 1 < data.batteryKm.length && data.batteryKm[i + 1] === data.batteryKm[i] ? kwh : null;
    });
    addChart('battery', 'Battery charge', [
      { label: 'Charge (kWh)', stroke: '#0969da', width: 2 },
      { label: 'Reserve (kWh)', stroke: '#cf222e', width: 1, dash: [6, 4], points: { show: false } },
      { label: 'Charging stop', stroke: '#8250df', width: 0, paths: function () { return null; },
        points: { show: true, size: 10, fill: '#8250df' } }
    ], [data.batteryKm, data.batteryKwh, reserve, stops]);
  }

  drawHeader();
  root.setAttribute('data-leg-vertices', legVertices.join(','));
  root.setAttribute('data-markers', String(texts.markers.length));
  root.setAttribute('data-charts', String(chartCount));
  root.setAttribute('data-drawn', 'true');
})();
