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
// What shows at a pixel is what a click there gets. The icons are drawn first, in the
// labels' order (an icon lying on one of the same style already drawn is left out,
// and so is its caption), then the captions. A caption is placed only where it covers
// no icon and no other caption's text: where labels crowd, the others are thinned,
// earlier labels first. The label just placed and the one last clicked always keep
// their captions (and their icons are drawn last, on top).
//
// Where everything goes at a level is worked out once per level and per change of the
// labels. The drawing is kept in tiles of that level: a pan draws only the tiles that
// come into view, a change of labels only the tiles it touches.

var kIconSize = 10, kIconAnchorX = 9, kIconAnchorY = 7;
var kFont = "normal small-caps 400 12px/12px \u5b8b\u4f53, sans-serif";
var kBoxGap = 2, kPadTop = 4, kPadRight = 2, kPadBottom = 1, kPadLeft = 2, kTextHeight = 12;
var kBoxHeight = 1 + kPadTop + kTextHeight + kPadBottom + 1;
// A caption may lie over the bottom padding and border of the caption above it (the
// labels stacked under a space lie a little closer than a box is high), never over
// its text.
var kCaptionUnder = kPadBottom + 1;
var kGridCell = 64;        // the cells in which boxes look for each other
var kIconCell = 2;         // icons of one style closer than this are drawn once
var kTile = 256;           // the drawing is kept in tiles of this many pixels square...
var kMaxTiles = 128;       // ...at most this many of them (32 MB)
var kMaxLayouts = 5;       // the layouts of at most this many levels are kept
var kStyles = ["S01", "S02", "S03"];
var kNoBoxes = [];

// Cells of a grid keyed by one small whole number near an origin (quick in a Map), by
// text far from it (pixels reach 2^26 at level 18).
function CellKeys(x, y, size) {
    this.cx = Math.floor(x / size);
    this.cy = Math.floor(y / size);
}

CellKeys.prototype.key = function (cx, cy) {
    var rx = cx - this.cx, ry = cy - this.cy;
    return rx >= 0 && ry >= 0 && rx < 32768 && ry < 32768 ? rx * 32768 + ry : cx + "," + cy;
};

// Boxes [left, top, right, bottom) by the cells they touch, each cell listing the
// numbers of its boxes in the order they were added; x, y: near where the boxes lie.
function BoxGrid(x, y) {
    this.cells = new Map();
    this.keys = new CellKeys(x, y, kGridCell);
}

BoxGrid.prototype.add = function (n, l, t, r, b) {
    for (var cx = Math.floor(l / kGridCell); cx <= Math.floor((r - 1) / kGridCell); ++cx) {
        for (var cy = Math.floor(t / kGridCell); cy <= Math.floor((b - 1) / kGridCell); ++cy) {
            var key = this.keys.key(cx, cy), list = this.cells.get(key);
            if (list)
                list.push(n);
            else
                this.cells.set(key, [n]);
        }
    }
};

BoxGrid.prototype.at = function (x, y) {
    return this.cells.get(this.keys.key(Math.floor(x / kGridCell), Math.floor(y / kGridCell))) || kNoBoxes;
};

// True when test(n) holds for a box in the cells the area touches (a box may be
// tested more than once).
BoxGrid.prototype.any = function (l, t, r, b, test) {
    for (var cx = Math.floor(l / kGridCell); cx <= Math.floor((r - 1) / kGridCell); ++cx) {
        for (var cy = Math.floor(t / kGridCell); cy <= Math.floor((b - 1) / kGridCell); ++cy) {
            var list = this.cells.get(this.keys.key(cx, cy));
            if (!list)
                continue;
            for (var i = 0; i < list.length; ++i) {
                if (test(list[i]))
                    return true;
            }
        }
    }
    return false;
};

// The numbers of the boxes in the cells of an area, each once, in the order added.
BoxGrid.prototype.inArea = function (l, t, r, b, count) {
    var seen = new Uint8Array(count), found = [];
    this.any(l, t, r, b, function (n) {
        if (!seen[n]) {
            seen[n] = 1;
            found.push(n);
        }
        return false;
    });
    return found.sort(function (a, b) { return a - b; });
};

// An icon's pixels drawn by the page itself, [offset, red, green, blue, alpha] for
// each pixel that is not transparent, and which of them show.
function Stamp(pixels) {
    this.pixels = [];
    this.mask = new Uint8Array(kIconSize * kIconSize);
    for (var i = 0; i < kIconSize * kIconSize; ++i) {
        var a = pixels[4 * i + 3] / 255;
        if (a > 0) {
            this.pixels.push([i, pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], a]);
            this.mask[i] = 1;
        }
    }
}

function iconPixels(draw) {
    var bitmap = document.createElement("canvas");
    bitmap.width = kIconSize;
    bitmap.height = kIconSize;
    var c = bitmap.getContext("2d");
    draw(c);
    return c.getImageData(0, 0, kIconSize, kIconSize).data;
}

var LabelLayer = L.Renderer.extend({
    initialize: function (options) {
        L.Renderer.prototype.initialize.call(this, options);
        this._entries = new Map();   // key -> label, in the order they came
        this._widths = new Map();    // caption -> its width in pixels
        this._kept = { placed: null, clicked: null };   // keys whose captions always show
        this._version = 0;           // counts the changes of labels and kept captions
        this._layouts = new Map();   // level -> where everything goes (_layoutAt)
        this._layout = null;         // the layout drawn last
        this._tiles = new Map();     // "level/x/y" -> {pixels}, least used first
        this._spare = [];            // tile pixels to draw again
        this._tileCanvas = null;     // where a tile's captions are drawn
        this._pixels = null;         // the canvas's pixels, put together from the tiles
        this._stamps = {};           // style -> its Stamp
        this._stampsFromFiles = 0;
        var self = this;
        // Until its file has loaded, an icon is the circle of its style.
        kStyles.forEach(function (style) {
            self._stamps[style] = new Stamp(iconPixels(function (c) {
                var centre = kIconSize / 2;
                c.beginPath();
                c.arc(centre, centre, kIconRadius, 0, 2 * Math.PI);
                c.fillStyle = kIconShapes[style].fill;
                c.fill();
                c.lineWidth = kIconLine;
                c.strokeStyle = kIconShapes[style].stroke;
                c.stroke();
            }));
        });
        // The icons are stamped into the tiles' pixels by the page itself: the web engine
        // copies an image anew for every draw of it, which costs milliseconds each when
        // ten thousand icons are on screen.
        kStyles.forEach(function (style) {
            var img = new Image();
            img.onload = function () {
                self._stamps[style] = new Stamp(iconPixels(function (c) {
                    c.drawImage(img, 0, 0, kIconSize, kIconSize);
                }));
                ++self._stampsFromFiles;
                self._dropTiles(null);
                self.redraw();
            };
            img.src = kIcons[style];
        });
    },

    getEvents: function () {
        var events = L.Renderer.prototype.getEvents.call(this);
        events.move = this._onMove;
        events.zoomanim = this._onZoomAnim;
        return events;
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

    // While the map is dragged the canvas moves with it; once the view reaches past the
    // canvas's margin the canvas is drawn again where the view is (from the tiles kept).
    _onMove: function () {
        var map = this._map, b = this._bounds;
        if (!b || map._animatingZoom)
            return;
        var size = map.getSize();
        if (!b.contains(map.containerPointToLayerPoint([0, 0])) || !b.contains(map.containerPointToLayerPoint(size)))
            this._update();
    },

    // A zoom that animates: the layout and the tiles of the level it ends at are made
    // while the animation runs.
    _onZoomAnim: function (ev) {
        L.Renderer.prototype._onAnimZoom.call(this, ev);
        var self = this, zoom = ev.zoom, centre = ev.center;
        setTimeout(function () {
            var map = self._map;
            if (!map || !self._bounds)
                return;
            var size = map.getSize(), p = self.options.padding;
            var mid = map.project(centre, zoom).round(), half = size.multiplyBy(0.5 + p).round();
            self._prepare(self._layoutAt(zoom), mid.x - half.x, mid.y - half.y, mid.x + half.x, mid.y + half.y);
        }, 0);
    },

    // Applies one change set: the keys removed, then the labels added or changed, each
    // [key, X, Y, Caption, ID, LblStu]. A label at a position the map cannot show is
    // held but not drawn. placed: the key of a label just placed (its caption always
    // shows). Returns the number of labels held.
    update: function (removed, changed, placed) {
        var i;
        for (i = 0; i < removed.length; ++i)
            this._entries.delete(String(removed[i]));
        for (i = 0; i < changed.length; ++i) {
            var l = changed[i];
            if (!Array.isArray(l))
                continue;
            var key = String(l[0]), latlng = validUnits(l[1], l[2]) ? toLatLng(l[1], l[2]) : null;
            var at = latlng ? L.CRS.EPSG3857.latLngToPoint(latlng, 0) : null;   // at level 0
            this._entries.set(key, {
                key: key,
                latlng: latlng,
                px: at ? at.x : 0,
                py: at ? at.y : 0,
                caption: String(l[3]),
                blank: String(l[3]).trim() === "",
                width: undefined,   // of the caption, once measured
                id: String(l[4]),
                style: kIcons[l[5]] ? String(l[5]) : "S01"
            });
        }
        if (placed !== undefined && placed !== null)
            this._kept.placed = String(placed);
        if (removed.length || changed.length || placed !== undefined)
            this._changed(placed !== undefined);
        return this._entries.size;
    },

    clear: function () {
        this._entries.clear();
        this._widths.clear();
        this._changed(true);
    },

    // The label last clicked keeps its caption.
    setClicked: function (key) {
        if (this._kept.clicked === key)
            return;
        this._kept.clicked = key;
        this._changed(true);
    },

    // The labels changed: the layouts of other levels go, that of this level is compared
    // with the next to draw again only the tiles whose drawing changed (all of them when
    // the labels that keep their captions changed).
    _changed: function (everything) {
        ++this._version;
        var zoom = this._map ? this._map.getZoom() : null, self = this;
        this._layouts.forEach(function (layout, level) {
            if (level !== zoom || everything) {
                self._layouts.delete(level);
                self._dropTiles(level);
            }
        });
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

    // Where everything goes at a level, in the map's pixels there: the icons drawn, in
    // drawing order, each {label, x, y, style} (x, y its top left corner); the captions,
    // each [left, top, right, bottom, label]; a grid of each for the clicks and tiles.
    _layoutAt: function (zoom) {
        var old = this._layouts.get(zoom);
        if (old && old.version === this._version)
            return old;
        if (this._widths.size > 2 * this._entries.size + 1000)
            this._widths.clear();   // captions long gone
        var scale = Math.pow(2, zoom), kept = this._kept, self = this;
        this._ctx.font = kFont;
        var plain = [], first = [], minX = Infinity, minY = Infinity;
        this._entries.forEach(function (e) {
            if (!e.latlng)
                return;
            (e.key === kept.placed || e.key === kept.clicked ? first : plain).push(e);
            minX = Math.min(minX, e.px);
            minY = Math.min(minY, e.py);
        });
        minX = minX === Infinity ? 0 : Math.round(minX * scale) - kIconAnchorX;
        minY = minY === Infinity ? 0 : Math.round(minY * scale) - kIconAnchorY;
        var taken = new Map(), iconCells = new CellKeys(minX, minY, kIconCell);
        kStyles.forEach(function (s) { taken.set(s, new Set()); });
        var icon = function (e, always) {
            var x = Math.round(e.px * scale) - kIconAnchorX, y = Math.round(e.py * scale) - kIconAnchorY;
            var cells = taken.get(e.style), cell = iconCells.key(Math.floor(x / kIconCell), Math.floor(y / kIconCell));
            if (cells.has(cell) && !always)
                return null;
            cells.add(cell);
            return { label: e, x: x, y: y, style: e.style };
        };
        var keptIcons = first.map(function (e) { return icon(e, true); });
        var icons = [];
        plain.forEach(function (e) {
            var rec = icon(e, false);
            if (rec)
                icons.push(rec);
        });
        var plainCount = icons.length;
        icons = icons.concat(keptIcons);
        var iconGrid = new BoxGrid(minX, minY);
        icons.forEach(function (rec, n) {
            iconGrid.add(n, rec.x, rec.y, rec.x + kIconSize, rec.y + kIconSize);
        });
        var captions = [], captionGrid = new BoxGrid(minX, minY);
        var box = function (rec) {
            var e = rec.label;
            if (e.blank)
                return null;
            if (e.width === undefined)
                e.width = self._captionWidth(e.caption);
            var left = rec.x + kIconSize + kBoxGap;
            return [left, rec.y, left + 1 + kPadLeft + e.width + kPadRight + 1,
                    rec.y + kBoxHeight, rec.label];
        };
        var place = function (c) {
            captionGrid.add(captions.length, c[0], c[1], c[2], c[3]);
            captions.push(c);
        };
        keptIcons.forEach(function (rec) {
            var c = box(rec);
            if (c)
                place(c);
        });
        for (var i = 0; i < plainCount; ++i) {
            var c = box(icons[i]);
            if (!c)
                continue;
            var l = c[0], t = c[1], r = c[2], b = c[3];
            var onIcon = iconGrid.any(l, t, r, b, function (n) {
                var o = icons[n];
                return l < o.x + kIconSize && r > o.x && t < o.y + kIconSize && b > o.y;
            });
            var onCaption = !onIcon && captionGrid.any(l, t, r, b, function (n) {
                var o = captions[n];
                return l < o[2] && r > o[0] && t < o[3] - kCaptionUnder && b - kCaptionUnder > o[1];
            });
            if (!onIcon && !onCaption)
                place(c);
        }
        var layout = {
            zoom: zoom, version: this._version, icons: icons, captions: captions,
            iconGrid: iconGrid, captionGrid: captionGrid
        };
        if (old)
            this._dropChanged(old, layout);
        this._layouts.set(zoom, layout);
        // The levels far from the map's go first.
        var current = this._map ? this._map.getZoom() : zoom;
        while (this._layouts.size > kMaxLayouts) {
            var far = null;
            this._layouts.forEach(function (l, level) {
                if (level !== zoom && (far === null || Math.abs(level - current) > Math.abs(far - current)))
                    far = level;
            });
            this._layouts.delete(far);
            this._dropTiles(far);
        }
        return layout;
    },

    // Drops the tiles of a level that show something that differs between two layouts:
    // what lies between the parts they begin and end with alike (one label changed
    // leaves a few icons and captions between them).
    _dropChanged: function (old, now) {
        var dirty = [];
        var sameIcon = function (a, b) {
            return a.label === b.label && a.x === b.x && a.y === b.y && a.style === b.style;
        };
        var sameCaption = function (a, b) {
            return a[4] === b[4] && a[0] === b[0] && a[1] === b[1] && a[2] === b[2];
        };
        var iconBox = function (rec) {
            return [rec.x, rec.y, rec.x + kIconSize, rec.y + kIconSize];
        };
        var captionBox = function (c) {
            return c;
        };
        var between = function (a, b, same, box) {
            var first = 0, lastA = a.length, lastB = b.length, i;
            while (first < lastA && first < lastB && same(a[first], b[first]))
                ++first;
            while (lastA > first && lastB > first && same(a[lastA - 1], b[lastB - 1])) {
                --lastA;
                --lastB;
            }
            for (i = first; i < lastA; ++i)
                dirty.push(box(a[i]));
            for (i = first; i < lastB; ++i)
                dirty.push(box(b[i]));
        };
        between(old.icons, now.icons, sameIcon, iconBox);
        between(old.captions, now.captions, sameCaption, captionBox);
        var tiles = this._tiles, zoom = now.zoom;
        dirty.forEach(function (d) {
            for (var tx = Math.floor(d[0] / kTile); tx <= Math.floor((d[2] - 1) / kTile); ++tx) {
                for (var ty = Math.floor(d[1] / kTile); ty <= Math.floor((d[3] - 1) / kTile); ++ty)
                    tiles.delete(zoom + "/" + tx + "/" + ty);
            }
        });
    },

    // Drops the tiles of a level (of every level: null).
    _dropTiles: function (zoom) {
        var self = this, prefix = zoom + "/";
        this._tiles.forEach(function (tile, key) {
            if (zoom === null || key.lastIndexOf(prefix, 0) === 0) {
                if (tile.pixels)
                    self._spare.push(tile.pixels);
                self._tiles.delete(key);
            }
        });
    },

    // The tile of a level at tx, ty, drawn when it is not kept.
    _tile: function (layout, tx, ty) {
        var key = layout.zoom + "/" + tx + "/" + ty, tile = this._tiles.get(key);
        if (tile) {
            this._tiles.delete(key);   // most recently used last
            this._tiles.set(key, tile);
            return tile;
        }
        tile = { pixels: this._drawTile(layout, tx * kTile, ty * kTile) };
        this._tiles.set(key, tile);
        while (this._tiles.size > kMaxTiles) {
            var oldest = this._tiles.keys().next().value, gone = this._tiles.get(oldest);
            if (gone.pixels)
                this._spare.push(gone.pixels);
            this._tiles.delete(oldest);
        }
        return tile;
    },

    // The pixels of what a layout puts in the tile whose top left is at l, t; null when
    // nothing. The captions are drawn on a canvas kept for it, whose pixels are read back:
    // copying pixels is cheaper than drawing a canvas in another.
    _drawTile: function (layout, l, t) {
        var r = l + kTile, b = t + kTile;
        var icons = layout.iconGrid.inArea(l, t, r, b, layout.icons.length);
        var captions = layout.captionGrid.inArea(l, t, r, b, layout.captions.length);
        if (!icons.length && !captions.length)
            return null;
        var pixels = this._spare.pop() || new ImageData(kTile, kTile), d = pixels.data, stamps = this._stamps, i;
        d.fill(0);
        for (i = 0; i < icons.length; ++i) {
            var e = layout.icons[icons[i]];
            this._stamp(d, stamps[e.style].pixels, e.x - l, e.y - t);
        }
        if (!captions.length)
            return pixels;
        if (!this._tileCanvas) {
            this._tileCanvas = document.createElement("canvas");
            this._tileCanvas.width = kTile;
            this._tileCanvas.height = kTile;
        }
        var ctx = this._tileCanvas.getContext("2d", { willReadFrequently: true });
        ctx.putImageData(pixels, 0, 0);
        ctx.font = kFont;
        ctx.textBaseline = "top";
        ctx.lineWidth = 1;
        for (i = 0; i < captions.length; ++i) {
            var c = layout.captions[captions[i]], left = c[0] - l, top = c[1] - t, width = c[2] - c[0];
            ctx.fillStyle = "#FFF";
            ctx.fillRect(left, top, width, kBoxHeight);
            ctx.strokeStyle = "#56007D";
            ctx.strokeRect(left + 0.5, top + 0.5, width - 1, kBoxHeight - 1);
            ctx.fillStyle = "#000";
            ctx.fillText(c[4].caption, left + 1 + kPadLeft, top + 1 + kPadTop);
        }
        this._spare.push(pixels);
        return ctx.getImageData(0, 0, kTile, kTile);
    },

    // One icon laid over a tile's pixels, its top left at x0, y0.
    _stamp: function (d, stamp, x0, y0) {
        var inside = x0 >= 0 && y0 >= 0 && x0 + kIconSize <= kTile && y0 + kIconSize <= kTile;
        for (var k = 0; k < stamp.length; ++k) {
            var s = stamp[k], x = x0 + s[0] % kIconSize, y = y0 + ((s[0] / kIconSize) | 0);
            if (!inside && (x < 0 || y < 0 || x >= kTile || y >= kTile))
                continue;
            var p = 4 * (y * kTile + x), sa = s[4], da = d[p + 3] / 255;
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
    },

    // Draws the tiles of an area of a level (the map's pixels there) that are not kept.
    _prepare: function (layout, minX, minY, maxX, maxY) {
        for (var tx = Math.floor(minX / kTile); tx <= Math.floor((maxX - 1) / kTile); ++tx) {
            for (var ty = Math.floor(minY / kTile); ty <= Math.floor((maxY - 1) / kTile); ++ty)
                this._tile(layout, tx, ty);
        }
    },

    // Draws the canvas's area from the tiles of the map's level; the map's moves and
    // zooms call it again through _update.
    redraw: function () {
        var ctx = this._ctx, b = this._bounds, map = this._map;
        if (!ctx || !b || !map)
            return;
        var layout = this._layoutAt(map.getZoom());
        this._layout = layout;
        var origin = map.getPixelOrigin();
        var minX = b.min.x + origin.x, minY = b.min.y + origin.y, maxX = b.max.x + origin.x, maxY = b.max.y + origin.y;
        var w = this._container.width, h = this._container.height;
        if (w === 0 || h === 0)
            return;   // a map without room (a minimized window)
        if (!this._pixels || this._pixels.width !== w || this._pixels.height !== h)
            this._pixels = new ImageData(w, h);
        var d = this._pixels.data;
        d.fill(0);
        for (var tx = Math.floor(minX / kTile); tx <= Math.floor((maxX - 1) / kTile); ++tx) {
            for (var ty = Math.floor(minY / kTile); ty <= Math.floor((maxY - 1) / kTile); ++ty) {
                var tile = this._tile(layout, tx, ty);
                if (!tile.pixels)
                    continue;
                // The rows of the tile inside the canvas, copied whole.
                var x0 = Math.max(tx * kTile, minX), x1 = Math.min((tx + 1) * kTile, maxX);
                var y0 = Math.max(ty * kTile, minY), y1 = Math.min((ty + 1) * kTile, maxY);
                var src = tile.pixels.data;
                for (var y = y0; y < y1; ++y) {
                    var from = 4 * ((y - ty * kTile) * kTile + (x0 - tx * kTile));
                    d.set(src.subarray(from, from + 4 * (x1 - x0)), 4 * ((y - minY) * w + (x0 - minX)));
                }
            }
        }
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.putImageData(this._pixels, 0, 0);
        this._prepareNext();
    },

    // The layouts of the levels next to this one, worked out while the page is idle, so
    // that a zoom finds them ready.
    _prepareNext: function () {
        if (this._preparing || typeof requestIdleCallback === "undefined")
            return;
        this._preparing = true;
        var self = this;
        requestIdleCallback(function () {
            self._preparing = false;
            if (!self._map)
                return;
            var zoom = self._map.getZoom();
            var levels = [zoom + 1, zoom - 1].filter(function (z) {
                var l = self._layouts.get(z);
                return z >= self._map.getMinZoom() && z <= self._map.getMaxZoom() && !(l && l.version === self._version);
            });
            if (levels.length) {
                self._layoutAt(levels[0]);
                if (levels.length > 1)
                    self._prepareNext();
            }
        });
    },

    // The label drawn on top at a layer point, or null: the captions were drawn after
    // the icons, and an icon shows only its own pixels.
    labelAt: function (point) {
        if (!this._map)
            return null;
        var layout = this._layoutAt(this._map.getZoom()), origin = this._map.getPixelOrigin();
        var x = Math.floor(point.x + origin.x), y = Math.floor(point.y + origin.y), i;
        var captions = layout.captionGrid.at(x, y);
        for (i = captions.length - 1; i >= 0; --i) {
            var c = layout.captions[captions[i]];
            if (x >= c[0] && x < c[2] && y >= c[1] && y < c[3])
                return c[4];
        }
        var icons = layout.iconGrid.at(x, y);
        for (i = icons.length - 1; i >= 0; --i) {
            var e = layout.icons[icons[i]], dx = x - e.x, dy = y - e.y;
            if (dx >= 0 && dy >= 0 && dx < kIconSize && dy < kIconSize && this._stamps[e.style].mask[dy * kIconSize + dx])
                return e.label;
        }
        return null;
    }
});

// ---- calls made by the window

// The label changes of one rebuild, in one call: the keys of the labels removed, and
// the labels added or changed as [key, X, Y, Caption, ID, LblStu]; placed, when given,
// the key of a label the user has just placed. The number held.
var _lastUpdateMs = 0;   // the page's own time for the last change set (benchmarks)
function UpdateLabels(removed, changed, placed) {
    if (!_labels || !Array.isArray(removed) || !Array.isArray(changed))
        return -1;
    var start = performance.now();
    var held = _labels.update(removed, changed, placed === undefined ? undefined : String(placed));
    _lastUpdateMs = performance.now() - start;
    return held;
}

function AddLabel(X, Y, Caption, ID, LblStu) {
    if (!_labels || !validUnits(X, Y))
        return false;
    _labels.update([], [[String(ID), X, Y, Caption, ID, LblStu]], String(ID));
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
        if (hit) {
            _labels.setClicked(hit.key);
            postEvent("http://qomtra-B" + hit.id);
        } else {
            postEvent("http://qomtra-A" + unitsText(e.latlng));
        }
    });
    // Over a label the plain arrow (the Label01 style), elsewhere the map's grab hand.
    var container = _m.getContainer();
    _m.on("mousemove", function (e) {
        var over = !_m.dragging.moving() && _labels.labelAt(e.layerPoint);
        container.style.cursor = over ? "default" : "";
    });
    _m.on("mouseout dragstart", function () { container.style.cursor = ""; });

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
