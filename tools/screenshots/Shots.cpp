/*
 * Turns the program's windows into images and files. shot grabs the Qt widget behind a window and
 * shows a shaped window on grey. framed draws a border and caption bar around a picture, and save
 * writes a PNG and prints the outcome. makeProgramFolder builds a fresh folder and sets it as the
 * program's executable path.
 */
#include "tools/screenshots/Shots.h"

#include "platform/mfc/detail/WindowPart.h"
#include "platform/win32/PathsHooks.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <cstdio>

QImage shot(CWnd& window) {
    // With no part or no face the image is null. save rejects a null image, so the failure is
    // reported.
    QWidget* face = window.part() ? window.part()->face.data() : nullptr;
    if (!face)
        return QImage();
    const QImage image = face->grab().toImage();
    // Pixels outside the mask are left at the grey fill because drawing is clipped to the mask.
    if (face->mask().isEmpty())
        return image;
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(QColor(236, 236, 236));
    QPainter p(&out);
    p.setClipRegion(face->mask());
    p.drawImage(0, 0, image);
    return out;
}

QImage framed(CWnd& window) {
    return framed(shot(window), QString::fromStdWString(window.GetWindowText()));
}

QImage framed(const QImage& client, const QString& caption) {
    constexpr int kCaption = 26;
    // There is a 1 pixel border on each side, a 26 pixel caption and a 1 pixel bottom border. For
    // example, a 300 by 200 client gives 302 by 227.
    QImage out(client.width() + 2, client.height() + kCaption + 1, QImage::Format_RGB32);
    out.fill(QColor(120, 124, 132));
    QPainter p(&out);
    QLinearGradient g(0, 0, 0, kCaption);
    g.setColorAt(0, QColor(86, 110, 150));
    g.setColorAt(1, QColor(60, 82, 120));
    // The gradient covers rows 1 to 25 inside the border, and the client starts at row 26.
    p.fillRect(1, 1, out.width() - 2, kCaption - 1, g);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(10, 0, out.width() - 20, kCaption), Qt::AlignVCenter | Qt::AlignLeft, caption);
    p.drawText(QRect(10, 0, out.width() - 20, kCaption), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("x"));
    p.drawImage(QPoint(1, kCaption), client);
    return out;
}

bool save(const QImage& image, const std::filesystem::path& path) {
    if (image.isNull() || !image.save(QString::fromStdString(path.string()), "PNG")) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

std::filesystem::path makeProgramFolder(const std::filesystem::path& dist, const std::filesystem::path& out) {
    namespace fs = std::filesystem;
    const fs::path home = out / "program";
    // Anything left under out/program from an earlier run is deleted first.
    fs::remove_all(home);
    fs::create_directories(home / "Setup");
    fs::create_directories(home / "UserData");
    fs::copy_file(dist / "Setup" / "Language.ini", home / "Setup" / "Language.ini");
    // The skins and res folders are linked rather than copied. These throwing std::filesystem
    // calls raise filesystem_error on failure.
    fs::create_directory_symlink(dist / "skins", home / "skins");
    fs::create_directory_symlink(dist / "res", home / "res");
    // The program takes home as its own folder through this path.
    platform::SetExecutablePath(home / "Veloq");
    return home;
}
