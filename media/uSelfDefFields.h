// The settings of the five custom ad-space columns (TGGP.SelfDField1..5), kept in the
// one row of TSelfDataField. Knows nothing of widgets.
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace selfdef {

constexpr int kColumnCount = 5;
constexpr int kDefaultWidth = 66;
constexpr int kMaxWidth = 2000;   // pixels; wider than any screen the list is shown on

struct ColumnSetting {
    bool show = false;
    QString name;
    int width = kDefaultWidth;
};
using Settings = std::array<ColumnSetting, kColumnCount>;

// The defaults of a table without a row: hidden, "自定义1".."自定义5", 66 pixels.
Settings defaultSettings();

// The first row of TSelfDataField; nullopt when the table is empty. Throws db::DbError.
std::optional<Settings> readSettings();

// The grid field of custom column i (0-based): "SelfDField1".."SelfDField5".
QString fieldName(int i);

}  // namespace selfdef
