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

// What a file named by a skin is: a regular file inside the skin folder (after
// links), a name that does not exist there, or refused: outside the folder, a
// link leading out of it, or not a regular file (a FIFO, a device, a folder).
enum class SkinFileState { Usable, Missing, Refused };
SkinFileState CheckSkinFile(const QString& folder, const QString& path);
// The path of a picture, clip or icon the skin names (folder + text); empty when
// it is refused, which is announced as the skin's missing-image warning.
QString SkinFilePath(const QString& folder, const QString& text);
// Files refused so far in this process (the encipher step refuses such skins).
int SkinFilesRefused();
