// The e-map page: a Leaflet map offering the calls the map window makes, and the
// events it reports back to the window as "http://qomtra-" + letter + data through
// the web channel. Positions travel in map units: degrees times 100000.
"use strict";

var _m = null;        // the map
var _labels = null;   // the labels drawn by the window (a LabelLayer)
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

// ---- the labels: drawn on one canvas, so that ten thousand of them stay fluid. Each
// is a marker icon (10 by 10, anchored at 9,7) with its caption in a box beside it,
// as the Label01 style describes: 12 px text, padding 4 2 1 2, a 1 px border.

var kIconSize = 10, kIconAnchorX = 9, kIconAnchorY = 7;
var kFont = "normal small-caps 400 12px/12px \u5b8b\u4f53, sans-serif";
var kBoxGap = 2, kPadTop = 4, kPadRight = 2, kPadBottom = 1, kPadLeft = 2, kTextHeight = 12;
var kBoxHeight = 1 + kPadTop + kTextHeight + kPadBottom + 1;
var kCaptionRoom = 2000;   // pixels left of the canvas where a caption may start

var LabelLayer = L.Renderer.extend({
    initialize: function (options) {
        L.Renderer.prototype.initialize.call(this, options);
        this._entries = new Map();   // key -> label, in the order they came
        this._hits = [];             // the boxes drawn last, for clicks
        this._images = {};
        var self = this;
        // Each icon drawn once into a bitmap of its own: drawing the picture itself
        // renders it anew every time.
        Object.keys(kIcons).forEach(function (style) {
            var img = new Image();
            img.onload = function () {
                var bitmap = document.createElement("canvas");
                bitmap.width = kIconSize;
                bitmap.height = kIconSize;
                bitmap.getContext("2d").drawImage(img, 0, 0, kIconSize, kIconSize);
                self._images[style] = bitmap;
                self.redraw();
            };
            img.src = kIcons[style];
        });
    },

    _initContainer: function () {
        this._container = document.createElement("canvas");
        this._ctx = this._container.getContext("2d");
    },

    _destroyContainer: function () {
        L.DomUtil.remove(this._container);
        delete this._ctx;
        delete this._container;
    },

    _update: function () {
        if (this._map._animatingZoom && this._bounds)
            return;
        L.Renderer.prototype._update.call(this);
        var b = this._bounds, size = b.getSize(), c = this._container;
        L.DomUtil.setPosition(c, b.min);
        c.width = size.x;
        c.height = size.y;
        c.style.width = size.x + "px";
        c.style.height = size.y + "px";
        this.redraw();
    },

    // Applies one change set: the keys removed, then the labels added or changed, each
    // [key, X, Y, Caption, ID, LblStu]. Returns the number of labels held.
    update: function (removed, changed) {
        var i;
        for (i = 0; i < removed.length; ++i)
            this._entries.delete(String(removed[i]));
        for (i = 0; i < changed.length; ++i) {
            var l = changed[i];
            if (!Array.isArray(l))
                continue;
            var key = String(l[0]);
            if (!validUnits(l[1], l[2])) {
                this._entries.delete(key);
                continue;
            }
            this._entries.set(key, {
                latlng: toLatLng(l[1], l[2]),
                caption: String(l[3]),
                id: String(l[4]),
                style: kIcons[l[5]] ? String(l[5]) : "S01",
                width: -1
            });
        }
        this.redraw();
        return this._entries.size;
    },

    clear: function () {
        this._entries.clear();
        this.redraw();
    },

    count: function () {
        return this._entries.size;
    },

    get: function (key) {
        return this._entries.get(String(key));
    },

    // Draws the labels inside the canvas's area; the map's moves and zooms call it
    // again through _update.
    redraw: function () {
        var ctx = this._ctx, b = this._bounds;
        if (!ctx || !b || !this._map)
            return;
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, this._container.width, this._container.height);
        ctx.translate(-b.min.x, -b.min.y);
        ctx.font = kFont;
        ctx.textBaseline = "top";
        ctx.lineWidth = 1;
        var map = this._map, hits = [], images = this._images;
        // The labels whose icon may show, with room on the left for long captions: first
        // by position (cheap), then in pixels.
        var minX = b.min.x - kCaptionRoom, maxX = b.max.x, minY = b.min.y - kBoxHeight, maxY = b.max.y;
        var nw = map.layerPointToLatLng([minX + kIconAnchorX, minY + kIconAnchorY]);
        var se = map.layerPointToLatLng([maxX + kIconAnchorX, maxY + kIconAnchorY]);
        this._entries.forEach(function (e) {
            var ll = e.latlng;
            if (ll.lat > nw.lat || ll.lat < se.lat || ll.lng < nw.lng || ll.lng > se.lng)
                return;
            var p = map.latLngToLayerPoint(ll);
            var left = Math.round(p.x) - kIconAnchorX, top = Math.round(p.y) - kIconAnchorY;
            if (left < minX || left > maxX || top < minY || top > maxY)
                return;
            var hasCaption = e.caption.trim() !== "";
            if (hasCaption && e.width < 0)
                e.width = Math.ceil(ctx.measureText(e.caption).width);
            var boxLeft = left + kIconSize + kBoxGap;
            var boxWidth = 1 + kPadLeft + e.width + kPadRight + 1;
            if ((hasCaption ? boxLeft + boxWidth : left + kIconSize) < b.min.x)
                return;
            var icon = images[e.style];
            if (icon)
                ctx.drawImage(icon, left, top);
            var right = left + kIconSize, bottom = top + kIconSize;
            if (hasCaption) {
                ctx.fillStyle = "#FFF";
                ctx.fillRect(boxLeft, top, boxWidth, kBoxHeight);
                ctx.strokeStyle = "#56007D";
                ctx.strokeRect(boxLeft + 0.5, top + 0.5, boxWidth - 1, kBoxHeight - 1);
                ctx.fillStyle = "#000";
                ctx.fillText(e.caption, boxLeft + 1 + kPadLeft, top + 1 + kPadTop);
                right = boxLeft + boxWidth;
                bottom = top + kBoxHeight;
            }
            hits.push([left, top, right, bottom, e]);
        });
        this._hits = hits;
    },

    // The label drawn on top at a layer point, or null.
    labelAt: function (point) {
        for (var i = this._hits.length - 1; i >= 0; --i) {
            var h = this._hits[i];
            if (point.x >= h[0] && point.x < h[2] && point.y >= h[1] && point.y < h[3])
                return h[4];
        }
        return null;
    }
});

// ---- calls made by the window

// The label changes of one rebuild, in one call: the keys of the labels removed, and
// the labels added or changed as [key, X, Y, Caption, ID, LblStu]. The number held.
var _lastUpdateMs = 0;   // the page's own time for the last change set (benchmarks)
function UpdateLabels(removed, changed) {
    if (!_labels || !Array.isArray(removed) || !Array.isArray(changed))
        return -1;
    var start = performance.now();
    var held = _labels.update(removed, changed);
    _lastUpdateMs = performance.now() - start;
    return held;
}

function AddLabel(X, Y, Caption, ID, LblStu) {
    if (!_labels || !validUnits(X, Y))
        return false;
    _labels.update([], [[String(ID), X, Y, Caption, ID, LblStu]]);
    return true;
}

function ClearAllData() {
    if (_labels)
        _labels.clear();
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

// The number of labels held (for the window's checks).
function LabelCount() {
    return _labels ? _labels.count() : 0;
}

// Where the label of a key shows, in the map's own pixels (the centre of its icon), and
// its caption: [x, y, caption]; null when it is not drawn.
function LabelShown(key) {
    var e = _labels ? _labels.get(key) : null;
    if (!e)
        return null;
    var p = _m.latLngToContainerPoint(e.latlng);
    return [Math.round(p.x) - kIconAnchorX + kIconSize / 2, Math.round(p.y) - kIconAnchorY + kIconSize / 2, e.caption];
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
        // The control shows its attribution as HTML: ours is text.
        L.tileLayer(options.tileUrl, { attribution: escapeHtml(options.attribution || ""), minZoom: 1, maxZoom: 18 })
            .addTo(_m);
    _labels = new LabelLayer({ padding: 0.1 }).addTo(_m);
    _m.on("click", function (e) {
        var hit = _labels.labelAt(e.layerPoint);
        if (hit)
            postEvent("http://qomtra-B" + hit.id);
        else
            postEvent("http://qomtra-A" + unitsText(e.latlng));
    });

    if (typeof QWebChannel !== "undefined" && typeof qt !== "undefined") {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            _host = channel.objects.emapHost;
            var waiting = _pending;
            _pending = [];
            waiting.forEach(postEvent);
            // The page is usable now, whatever its tiles are doing.
            _host.ready();
        });
    }
}
