#pragma once

// The look of the plug-in's dialogs: the application style sheet its GUI runner sets, and the
// style of their OK buttons.

namespace ZEL::Store {

inline constexpr const char* kLogoIcon = ":/Logo/images/Zel_brick.png";
inline constexpr const char* kPreferredStyle = "Cleanlooks";
// Qt 6 no longer has the style above; its successor takes its place.
inline constexpr const char* kFallbackStyle = "Fusion";
inline constexpr int kLabelPointSize = 8;
inline constexpr const char* kLabelFontFamily = "Verdana";
// The field labels: bold, over the application style sheet's plain label font.
inline constexpr const char* kBoldLabelStyle = "font: bold 8pt \"Verdana\";";

inline constexpr const char* kButtonStyle =
    "QPushButton { background-color: rgb(212, 229, 217); }"
    "QPushButton:hover { background-color: rgb(179, 208, 228); }"
    "QPushButton:pressed { background-color: rgb(212, 229, 217); }";

inline constexpr const char* kApplicationStyleSheet =
    "QDialog { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0 rgb(237,244,220), stop: 1 rgb(253,253,224)); }"
    "QPushButton { background-color: rgb(212, 229, 217); }"
    "QPushButton:hover { background-color: rgb(179, 208, 228); }"
    "QPushButton:pressed { background-color: rgb(212, 229, 217); }"
    "QMenu { selection-color: blue; background-color: rgb(253, 253,224); border: 1px solid gray; }"
    "QMenu::separator { height: 1px; background: lightgray; margin-left: 5px; margin-right: 5px; }"
    "QLabel, QPushButton, QMenu, QComboBox { font: 8pt \"Verdana\"; }"
    "QListWidget, QTreeWidget, QLineEdit, QTextEdit { font: 8pt \"Tahoma\"; }";

}  // namespace ZEL::Store
