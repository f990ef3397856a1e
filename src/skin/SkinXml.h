#pragma once
#include <QPoint>
#include <QSize>
#include <QString>
#include <optional>

#include "core/XmlDocument.h"

using XmlNode = CXmlNode;
using Xml = CXmlDocument;

// Skin reading helpers shared by the parts and the skin.

// The text of the attribute, empty when it is missing.
inline QString AttributeText(const XmlNode& element, const char* name) {
    return Xml::NodeText(Xml::AttributeNode(element, QString::fromLatin1(name)));
}
// Leading decimal digits (with an optional sign); 0 when the text does not start with a number.
int LeadingInt(const QString& text);
// Largest magnitude of a position or size read from a skin.
inline constexpr int kMaxSkinCoordinate = 65535;
// The child `pos` (x, y); announces errors 61204 and 2 for a missing attribute.
std::optional<QPoint> ReadPos(const XmlNode& element);
// The child `size` (w, h); announces errors 3 and 4 for a missing attribute.
std::optional<QSize> ReadSize(const XmlNode& element);
// folder + path unchanged; the folder is the skin file's path up to and including its last "/".
QString SkinFolder(const QString& filePath);
