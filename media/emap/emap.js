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
// Until its file has loaded, a marker is drawn as the circle of its icon.
var kIconShapes = {
    S01: { fill: "#22a33a", stroke: "#0b4d17" },
    S02: { fill: "#e02424", stroke: "#6b0a0a" },
    S03: { fill: "#f0a000", stroke: "#7a4f00" }
};
var kIconRadius = 4.2, kIconLine = 1.2;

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
//
// Where labels crowd (a city at a low level, with all of them on screen) only the
// captions that keep clear of each other are drawn, earlier labels first, and an icon
// that would lie on an icon of the same style is drawn once: what shows stays legible,
// and a frame draws what shows. Where each label goes is worked out once per level and
// per change of the labels (captions measured once each); a pan only draws.

var kIconSize = 10, kIconAnchorX = 9, kIconAnchorY = 7;
var kFont = "normal small-caps 400 12px/12px \u5b8b\u4f53, sans-serif";
var kBoxGap = 2, kPadTop = 4, kPadRight = 2, kPadBottom = 1, kPadLeft = 2, kTextHeight = 12;
var kBoxHeight = 1 + kPadTop + kTextHeight + kPadBottom + 1;
// Captions may touch by this much on each side before one gives way (the labels
// stacked under a space lie a little closer than a box is high).
var kCaptionOverlap = 2;
var kGridCell = 64;        // the cells in which captions look for each other
var kIconCell = 2;         // icons of one style closer than this are drawn once
var kStyles = ["S01", "S02", "S03"];

// Cells of a grid keyed by one number (pixels reach 2^26 at level 18).
function cellKey(cx, cy) {
    return cx * 134217728 + cy;
}

var LabelLayer = L.Renderer.extend({
    initialize: function (options) {
        L.Renderer.prototype.initialize.call(this, options);
        this._entries = new Map();   // key -> label, in the order they came
        this._widths = new Map();    // caption -> its width in pixels
        this._layout = null;         // where the labels go at one level (_place)
        this._hits = [];             // the boxes drawn last, for clicks
        this._stamps = {};           // style -> its icon's pixels (see _stampIcons)
        this._pixels = null;         // the canvas's pixels, reused from frame to frame
        var self = this;
        // The icons are stamped into the canvas's pixels by the page itself: the web
        // engine copies an image anew for every draw of it, which costs milliseconds
        // each when ten thousand icons are on screen.
        Object.keys(kIcons).forEach(function (style) {
            var img = new Image();
            img.onload = function () {
                var bitmap = document.createElement("canvas");
                bitmap.width = kIconSize;
                bitmap.height = kIconSize;
                var c = bitmap.getContext("2d");
                c.drawImage(img, 0, 0, kIconSize, kIconSize);
                var rgba = c.getImageData(0, 0, kIconSize, kIconSize).data, stamp = [];
                for (var i = 0; i < kIconSize * kIconSize; ++i) {
                    var a = rgba[4 * i + 3] / 255;
                    if (a > 0)   // [offset, red, green, blue, alpha]
                        stamp.push([i, rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], a]);
                }
                self._stamps[style] = stamp;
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
        if (c.width !== size.x || c.height !== size.y) {
            c.width = size.x;
            c.height = size.y;
            c.style.width = size.x + "px";
            c.style.height = size.y + "px";
        }
        this.redraw();
    },

    // Applies one change set: the keys removed, then the labels added or changed, each
    // [key, X, Y, Caption, ID, LblStu]. A label at a position the map cannot show is
    // held but not drawn. Returns the number of labels held.
    update: function (removed, changed) {
        var i;
        for (i = 0; i < removed.length; ++i)
            this._entries.delete(String(removed[i]));
        for (i = 0; i < changed.length; ++i) {
            var l = changed[i];
            if (!Array.isArray(l))
                continue;
            this._entries.set(String(l[0]), {
                latlng: validUnits(l[1], l[2]) ? toLatLng(l[1], l[2]) : null,
                caption: String(l[3]),
                id: String(l[4]),
                style: kIcons[l[5]] ? String(l[5]) : "S01",
                zoom: -1,   // the level of x and y
                x: 0,       // the icon's top left corner in the map's pixels at that level
                y: 0
            });
        }
        if (removed.length || changed.length) {
            this._layout = null;
            this.redraw();
        }
        return this._entries.size;
    },

    clear: function () {
        this._entries.clear();
        this._widths.clear();
        this._layout = null;
        this.redraw();
    },

    count: function () {
        return this._entries.size;
    },

    get: function (key) {
        return this._entries.get(String(key));
    },

    _captionWidth: function (caption) {
        var w = this._widths.get(caption);
        if (w === undefined) {
            w = Math.ceil(this._ctx.measureText(caption).width);
            this._widths.set(caption, w);
        }
        return w;
    },

    // Where every label goes at the map's level, in the map's pixels: the icons to
    // draw, and the captions that keep clear of each other, each [left, top, right,
    // bottom, label].
    _place: function () {
        var map = this._map, zoom = map.getZoom();
        if (this._layout && this._layout.zoom === zoom)
            return this._layout;
        var ctx = this._ctx, self = this;
        ctx.font = kFont;
        if (this._widths.size > 2 * this._entries.size + 1000)
            this._widths.clear();   // captions long gone
        var icons = [], captions = [], grid = new Map(), iconCells = new Map();
        kStyles.forEach(function (s) { iconCells.set(s, new Set()); });
        var free = function (l, t, r, b) {
            for (var cx = Math.floor(l / kGridCell); cx <= Math.floor(r / kGridCell); ++cx) {
                for (var cy = Math.floor(t / kGridCell); cy <= Math.floor(b / kGridCell); ++cy) {
                    var boxes = grid.get(cellKey(cx, cy));
                    if (!boxes)
                        continue;
                    for (var i = 0; i < boxes.length; ++i) {
                        var o = boxes[i];
                        if (l < o[2] && r > o[0] && t < o[3] && b > o[1])
                            return false;
                    }
                }
            }
            return true;
        };
        var take = function (box) {
            for (var cx = Math.floor(box[0] / kGridCell); cx <= Math.floor(box[2] / kGridCell); ++cx) {
                for (var cy = Math.floor(box[1] / kGridCell); cy <= Math.floor(box[3] / kGridCell); ++cy) {
                    var key = cellKey(cx, cy), boxes = grid.get(key);
                    if (boxes)
                        boxes.push(box);
                    else
                        grid.set(key, [box]);
                }
            }
        };
        this._entries.forEach(function (e) {
            if (!e.latlng)
                return;
            if (e.zoom !== zoom) {
                var p = map.project(e.latlng, zoom);
                e.x = Math.round(p.x) - kIconAnchorX;
                e.y = Math.round(p.y) - kIconAnchorY;
                e.zoom = zoom;
            }
            var shown = false;
            if (e.caption.trim() !== "") {
                var left = e.x + kIconSize + kBoxGap;
                var right = left + 1 + kPadLeft + self._captionWidth(e.caption) + kPadRight + 1;
                var bottom = e.y + kBoxHeight, d = kCaptionOverlap;
                if (free(left + d, e.y + d, right - d, bottom - d)) {
                    take([left + d, e.y + d, right - d, bottom - d]);
                    captions.push([left, e.y, right, bottom, e]);
                    shown = true;
                }
            }
            var cells = iconCells.get(e.style);
            var cell = cellKey(Math.floor(e.x / kIconCell), Math.floor(e.y / kIconCell));
            if (shown || !cells.has(cell)) {
                cells.add(cell);
                icons.push(e);
            }
        });
        this._layout = { zoom: zoom, icons: icons, captions: captions };
        return this._layout;
    },

    // Draws the labels inside the canvas's area; the map's moves and zooms call it
    // again through _update.
    redraw: function () {
        var ctx = this._ctx, b = this._bounds;
        if (!ctx || !b || !this._map)
            return;
        var layout = this._place();
        var origin = this._map.getPixelOrigin();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, this._container.width, this._container.height);
        ctx.translate(-b.min.x, -b.min.y);
        ctx.font = kFont;
        ctx.textBaseline = "top";
        ctx.lineWidth = 1;
        // The canvas's area in the map's pixels at this level; the drawing is in the
        // layer's pixels (the map's less the origin), which stay small.
        var ox = origin.x, oy = origin.y;
        var minX = b.min.x + ox, minY = b.min.y + oy, maxX = b.max.x + ox, maxY = b.max.y + oy;
        var hits = [], shown = [], i;
        for (i = 0; i < layout.icons.length; ++i) {
            var e = layout.icons[i];
            if (e.x + kIconSize < minX || e.x > maxX || e.y + kIconSize < minY || e.y > maxY)
                continue;
            shown.push(e);
            hits.push([e.x - ox, e.y - oy, e.x - ox + kIconSize, e.y - oy + kIconSize, e]);
        }
        if (this._stamps.S01 && this._stamps.S02 && this._stamps.S03)
            this._stampIcons(shown, minX, minY);
        else
            this._drawIconShapes(shown, ox, oy);
        for (i = 0; i < layout.captions.length; ++i) {
            var c = layout.captions[i];
            if (c[2] < minX || c[0] > maxX || c[3] < minY || c[1] > maxY)
                continue;
            var left = c[0] - ox, top = c[1] - oy, width = c[2] - c[0];
            ctx.fillStyle = "#FFF";
            ctx.fillRect(left, top, width, kBoxHeight);
            ctx.strokeStyle = "#56007D";
            ctx.strokeRect(left + 0.5, top + 0.5, width - 1, kBoxHeight - 1);
            ctx.fillStyle = "#000";
            ctx.fillText(c[4].caption, left + 1 + kPadLeft, top + 1 + kPadTop);
            hits.push([c[4].x - ox, top, c[2] - ox, c[3] - oy, c[4]]);
        }
        this._hits = hits;
    },

    // The icons stamped into the canvas's pixels (in the map's pixels, the canvas's top
    // left at minX, minY), each laid over what is there.
    _stampIcons: function (icons, minX, minY) {
        var w = this._container.width, h = this._container.height;
        if (w === 0 || h === 0)
            return;   // a map without room (a minimized window)
        if (!this._pixels || this._pixels.width !== w || this._pixels.height !== h)
            this._pixels = this._ctx.createImageData(w, h);
        var d = this._pixels.data, stamps = this._stamps;
        d.fill(0);
        for (var i = 0; i < icons.length; ++i) {
            var e = icons[i], stamp = stamps[e.style], x0 = e.x - minX, y0 = e.y - minY;
            var inside = x0 >= 0 && y0 >= 0 && x0 + kIconSize <= w && y0 + kIconSize <= h;
            for (var k = 0; k < stamp.length; ++k) {
                var s = stamp[k], x = x0 + s[0] % kIconSize, y = y0 + ((s[0] / kIconSize) | 0);
                if (!inside && (x < 0 || y < 0 || x >= w || y >= h))
                    continue;
                var p = 4 * (y * w + x), sa = s[4], da = d[p + 3] / 255;
                if (sa >= 1 || da === 0) {
                    d[p] = s[1];
                    d[p + 1] = s[2];
                    d[p + 2] = s[3];
                    d[p + 3] = sa * 255;
                    continue;
                }
                var keep = da * (1 - sa), a = sa + keep;
                d[p] = (s[1] * sa + d[p] * keep) / a;
                d[p + 1] = (s[2] * sa + d[p + 1] * keep) / a;
                d[p + 2] = (s[3] * sa + d[p + 2] * keep) / a;
                d[p + 3] = a * 255;
            }
        }
        this._ctx.putImageData(this._pixels, 0, 0);
    },

    // The icons as circles, in one path per style (before the icon files have loaded).
    _drawIconShapes: function (icons, ox, oy) {
        var ctx = this._ctx, centre = kIconSize / 2;
        ctx.lineWidth = kIconLine;
        kStyles.forEach(function (style) {
            var path = new Path2D();
            icons.forEach(function (e) {
                if (e.style !== style)
                    return;
                path.moveTo(e.x - ox + centre + kIconRadius, e.y - oy + centre);
                path.arc(e.x - ox + centre, e.y - oy + centre, kIconRadius, 0, 2 * Math.PI);
            });
            ctx.fillStyle = kIconShapes[style].fill;
            ctx.fill(path);
            ctx.strokeStyle = kIconShapes[style].stroke;
            ctx.stroke(path);
        });
        ctx.lineWidth = 1;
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
    if (!e || !e.latlng)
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
            // The page is usable now, whatever its tiles are doing. The tag of this load
            // lets the window tell it from a page it has replaced since.
            var tag = /(?:^#|&)load=(\d+)/.exec(location.hash);
            _host.ready(tag ? Number(tag[1]) : 0);
        });
    }
}
