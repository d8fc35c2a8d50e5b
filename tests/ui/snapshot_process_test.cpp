// "quelvo --snapshot DIR" run as a process: the file, its size against the
// view's, colours at a few places the rules fix, and the failure report.
#include "tests/support/command.h"
#include "tests/ui/view_harness.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <string>

namespace quelvo::test {
namespace {

struct ProcessRun {
    int status = -1;
    QString out;
    QString err;
};

// `prelude` is shell commands run before quelvo starts in their place.
ProcessRun runQuelvo(const QStringList& args, const std::string& prelude = {}) {
    QTemporaryDir errDir;
    const QString errPath = errDir.filePath(QStringLiteral("stderr"));
    std::string command = prelude + "exec " + shellQuoted(QUELVO_EXE);
    for (const QString& arg : args) {
        command += " " + shellQuoted(arg.toStdString());
    }
    command += " 2>" + shellQuoted(errPath.toStdString());
    const CommandResult r = runCommand(command, 60);
    ProcessRun run;
    if (r.status < 0 || r.status == 124) {
        ADD_FAILURE() << "quelvo did not finish: status " << r.status;
        return run;
    }
    QFile err(errPath);
    run.status = r.status;
    run.out = QString::fromStdString(r.out);
    run.err = err.open(QIODevice::ReadOnly) ? QString::fromUtf8(err.readAll()) : QString();
    return run;
}

int channelGap(QRgb a, const QColor& b) {
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue())});
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

class SnapshotProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        path = dir->path() + QStringLiteral("/quelvo-listening.png");
        run = new ProcessRun(runQuelvo({QStringLiteral("--snapshot"), dir->path()}));
        image = new QImage(path);
    }
    static void TearDownTestSuite() {
        delete image;
        delete run;
        delete dir;
    }
    // The colour at a point of the view, in points.
    static QRgb at(QPointF p) { return image->pixel(int(p.x() * 2), int(p.y() * 2)); }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString path;
    static inline ProcessRun* run = nullptr;
    static inline QImage* image = nullptr;
    // The staged view in this process, for where things are.
    ViewHarness view{ViewHarness::Content::Snapshot};
};

TEST_F(SnapshotProcess, WritesOneFileAndSaysSo) {
    EXPECT_EQ(run->status, 0) << run->err.toStdString();
    EXPECT_EQ(run->out, QStringLiteral("wrote ") + path + QLatin1Char('\n'));
    EXPECT_EQ(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("quelvo-listening.png")});
}

TEST_F(SnapshotProcess, TwoPixelsPerPoint) {
    ASSERT_FALSE(image->isNull());
    EXPECT_EQ(image->width(), 680);
    EXPECT_EQ(image->height(), 2 * view.view.height());
}

TEST_F(SnapshotProcess, ColoursWhereTheRulesFixThem) {
    ASSERT_EQ(image->width(), 680);
    using namespace colors;
    const QRectF body = view.rect("body");

    // Background: the left inset and below the bars.
    for (QPointF p : {QPointF(10, body.center().y()), QPointF(170, view.rect("bars").bottom() + 11)}) {
        EXPECT_LE(channelGap(at(p), bg), 1) << "background at " << p.x() << "," << p.y();
    }

    // The frequency of A is drawn in teal: its strokes hold pure teal pixels.
    const QRectF hz = view.rect("tuneHz");
    int tealPixels = 0;
    for (int y = int(hz.top() * 2); y < int(hz.bottom() * 2); ++y) {
        for (int x = int(hz.left() * 2); x < int(hz.right() * 2); ++x) {
            tealPixels += channelGap(image->pixel(x, y), teal) <= 2;
        }
    }
    EXPECT_GT(tealPixels, 100);

    // Bar middles: the gradient's mid colour, at full strength in the key
    // (C♯, slot 1) and at 0.38 over the background outside it (C, slot 0).
    const QColor middle = mix(barTop, barBottom, 0.5);
    struct Probe {
        int slot;
        QColor expected;
    };
    for (const Probe& p :
         {Probe{1, middle}, Probe{0, mix(bg, middle, 0.38)}, Probe{6, middle}, Probe{10, mix(bg, middle, 0.38)}}) {
        const QRectF bar = view.rect(QStringLiteral("bar%1").arg(p.slot));
        EXPECT_LE(channelGap(at(bar.center()), p.expected), 3)
            << "bar " << p.slot << ": " << QColor(at(bar.center())).name().toStdString() << " vs "
            << p.expected.name().toStdString();
    }
}

TEST(SnapshotFailure, MissingDirectoryIsReportedOnStderrWithStatus1) {
    QTemporaryDir parent;
    const QString missing = parent.path() + QStringLiteral("/not-there");
    const ProcessRun run = runQuelvo({QStringLiteral("--snapshot"), missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, QString());
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    EXPECT_TRUE(lines[0].contains(missing + QStringLiteral("/quelvo-listening.png"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("No such file or directory"))) << lines[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A write the system refuses (here: beyond a file size limit, as a full disk
// would) is reported with the system's reason, and leaves no file behind.
TEST(SnapshotFailure, ARefusedWriteIsReportedWithTheSystemsReason) {
    QTemporaryDir dir;
    // A failed write instead of a killed process; 16 blocks of 512 bytes,
    // well below the image's size.
    const ProcessRun run = runQuelvo({QStringLiteral("--snapshot"), dir.path()}, "trap '' XFSZ; ulimit -f 16; ");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, QString());
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("quelvo: cannot write ") + dir.path() +
                                QStringLiteral("/quelvo-listening.png: File too large"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

}  // namespace
}  // namespace quelvo::test
