// The e-map page: a Leaflet map offering the calls the map window makes, and the
// events it reports back to the window as "http://qomtra-" + letter + data through
// the web channel. Positions travel in map units: degrees times 100000.
"use strict";

var _m = null;        // the map
var _labels = null;   // the labels drawn by the window
var _start = null;    // start centre and level, for the reset button
var _host = null;     // the window's end of the channel
var _pending = [];    // events raised before the channel was up

var kIcons = { S01: "Idle.svg", S02: "Busy.svg", S03: "PreDef.svg" };

function postEvent(text) {
    if (_host)
        _host.post(text);
    else
        _pending.push(text);
}

// A position the map can show; anything else is passed over, so that one bad value
// never disturbs the other labels.
function validUnits(x, y) {
    return typeof x === "number" && typeof y === "number" && isFinite(x) && isFinite(y)
        && Math.abs(y) <= 9000000 && Math.abs(x) <= 18000000;
}

function toLatLng(x, y) {
    return L.latLng(y / 100000, x / 100000);
}

function unitsText(latlng) {
    var p = latlng.wrap();
    return Math.round(p.lat * 100000) + "," + Math.round(p.lng * 100000);
}

function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
        return { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&#39;" }[c];
    });
}

function labelIcon(caption, style) {
    var icon = kIcons[style] || kIcons.S01;
    var html = '<img class="LblIcon" src="' + icon + '" width="10" height="10"/>';
    if (String(caption).trim() !== "")
        html += '<span class="Label01">' + escapeHtml(caption) + '</span>';
    return L.divIcon({ className: "LblMarker", html: html, iconSize: null, iconAnchor: [9, 7] });
}

// ---- calls made by the window

function AddLabel(X, Y, Caption, ID, LblStu) {
    if (!_m || !validUnits(X, Y))
        return false;
    var id = String(ID);
    var marker = L.marker(toLatLng(X, Y), { icon: labelIcon(Caption, String(LblStu)), keyboard: false });
    marker.labelId = id;
    marker.on("click", function () { postEvent("http://qomtra-B" + id); });
    _labels.addLayer(marker);
    return true;
}

// A whole label set in one call: [[X, Y, Caption, ID, LblStu], ...]. The number drawn.
function AddLabels(list) {
    var drawn = 0;
    if (!Array.isArray(list))
        return drawn;
    for (var i = 0; i < list.length; ++i) {
        var l = list[i];
        if (Array.isArray(l) && AddLabel(l[0], l[1], l[2], l[3], l[4]))
            ++drawn;
    }
    return drawn;
}

function ClearAllData() {
    if (_labels)
        _labels.clearLayers();
}

function GetCenterPos() {
    postEvent("http://qomtra-C" + unitsText(_m.getCenter()));
}

function GetZoomA() {
    postEvent("http://qomtra-D" + _m.getZoom());
}

function GoToPos(X, Y) {
    if (!_m || !validUnits(X, Y))
        return false;
    _m.setView(toLatLng(X, Y), 12);
    return true;
}

// The number of labels on the map (for the window's checks).
function LabelCount() {
    return _labels ? _labels.getLayers().length : 0;
}

// ---- the move buttons: reset, and half a map height or width in each direction

var MoveControl = L.Control.extend({
    options: { position: "topleft" },
    onAdd: function (map) {
        var box = L.DomUtil.create("div", "leaflet-bar MoveBar");
        var buttons = [
            [1, "\u2191", "\u5411\u4e0a\u79fb\u52a8"], [2, "\u2190", "\u5411\u5de6\u79fb\u52a8"],
            [0, "\u25cb", "\u590d\u4f4d"], [4, "\u2192", "\u5411\u53f3\u79fb\u52a8"],
            [3, "\u2193", "\u5411\u4e0b\u79fb\u52a8"]
        ];
        buttons.forEach(function (b) {
            var a = L.DomUtil.create("a", "MoveBtn", box);
            a.href = "#";
            a.innerHTML = b[1];
            a.title = b[2];
            L.DomEvent.disableClickPropagation(a);
            L.DomEvent.on(a, "click", function (e) { L.DomEvent.preventDefault(e); moveMap(b[0]); });
        });
        return box;
    }
});

function moveMap(type) {
    var size = _m.getSize();
    var b = Math.floor(size.y / 2), c = Math.floor(size.x / 2);
    switch (type) {
    case 0: _m.setView(toLatLng(_start.x, _start.y), _start.zoom); break;
    case 1: _m.panBy([0, -b]); break;
    case 2: _m.panBy([-c, 0]); break;
    case 3: _m.panBy([0, b]); break;
    case 4: _m.panBy([c, 0]); break;
    }
}

// ---- start: the options come from the window's settings

function InitMap(options) {
    _start = { x: options.x, y: options.y, zoom: options.zoom };
    _m = L.map("map", { minZoom: 1, maxZoom: 18, zoomControl: false, attributionControl: true });
    _m.attributionControl.setPrefix(false);
    L.control.zoom({ zoomInTitle: "\u653e\u5927", zoomOutTitle: "\u7f29\u5c0f" }).addTo(_m);
    new MoveControl().addTo(_m);
    var centre = validUnits(options.x, options.y) ? toLatLng(options.x, options.y) : L.latLng(0, 0);
    _m.setView(centre, options.zoom);
    if (options.tileUrl)
        L.tileLayer(options.tileUrl, { attribution: options.attribution, minZoom: 1, maxZoom: 18 }).addTo(_m);
    _labels = L.layerGroup().addTo(_m);
    _m.on("click", function (e) { postEvent("http://qomtra-A" + unitsText(e.latlng)); });

    if (typeof QWebChannel !== "undefined" && typeof qt !== "undefined") {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            _host = channel.objects.emapHost;
            var waiting = _pending;
            _pending = [];
            waiting.forEach(postEvent);
        });
    }
}
