/*
 * Draws a skin's pictures, writes an XML layout that refers to them by file name, enciphers that
 * text into a .dat file and records its path in the settings. Pictures and layout share one
 * folder.
 */
#include "TestSkin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include "core/Settings.h"
#include "core/DataCipher.h"

QString MakeTestSkin(const QString& dir, const QString& name, const QColor& body, int width, int height) {
    QDir().mkpath(dir);
    QString file = name;
    // "Norvane - Default" becomes "Norvane___Default"; names that differ only in punctuation
    // therefore share their files within one folder.
    file.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
    const QString imageName = file + ".png";
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    {
        // The block ends the painter before the image is saved.
        QPainter p(&image);
        // Without blended edges, no pixel is a mix of magenta and body colour.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(body);
        p.drawRoundedRect(QRect(4, 4, width - 8, height - 8), 30, 30);
        p.fillRect(QRect(20, 128, 122, 134), QColor(20, 60, 60));
    }
    image.save(dir + "/" + imageName);
    for (const char* button : {"close", "minimise"}) {
        QImage b(12, 12, QImage::Format_RGB32);
        b.fill(QString(button) == "close" ? QColor(200, 40, 40) : QColor(40, 160, 40));
        b.save(dir + "/" + button + ".png");
    }
    QImage icon(32, 32, QImage::Format_RGB32);
    icon.fill(body);
    icon.save(dir + "/" + file + "-icon.png");
    // This arg() call fills all places in one pass, so a "%2" inside the name stays as it is.
    const QString xml =
        QString("<skin name=\"%1\">\n"
                "  <phoneIcon>%3</phoneIcon>\n"
                "  <button name=\"Close\" upImage=\"close.png\"><pos x=\"114\" y=\"72\"/></button>\n"
                "  <button name=\"Minimise\" upImage=\"minimise.png\"><pos x=\"100\" y=\"63\"/></button>\n"
                "  <phoneImage>%2<displayRegion><pos x=\"20\" y=\"128\"/><size w=\"122\" h=\"134\"/>"
                "</displayRegion></phoneImage>\n"
                "</skin>\n")
            .arg(name.toHtmlEscaped(), imageName, file + "-icon.png");
    QByteArray bytes = xml.toUtf8();
    // The key text takes the name as passed, not its underscored form.
    CDataCipher cipher("skin-" + name);
    cipher.EncipherText(bytes);
    const QString path = dir + "/" + file + ".dat";
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(bytes);
    SetSettingString("Skins", name, path);
    return path;
}
