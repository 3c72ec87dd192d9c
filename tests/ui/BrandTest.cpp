#include "ui/Brand.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct PairCase {
    const char* member;
    // Takes the scheme explicitly, so the table does not depend on the current one.
    QColor (*colour)(ColorScheme);
    QRgb light;
    QRgb dark;
};

// QColor::rgb() always sets the top byte to 0xFF; masking it turns 0xFFB0445C into 0xB0445C, the
// form used in the tables. Alpha therefore has to be checked separately.
QRgb rgb(const QColor& c)
{
    return c.rgb() & 0xFFFFFF;
}

// Restores VELMORA_COLOR_SCHEME after a test changes it.
class SchemeOverride {
public:
    explicit SchemeOverride(const char* value)
        : old_(qgetenv("VELMORA_COLOR_SCHEME")), had_(qEnvironmentVariableIsSet("VELMORA_COLOR_SCHEME"))
    {
        if (value)
            qputenv("VELMORA_COLOR_SCHEME", value);
        else
            qunsetenv("VELMORA_COLOR_SCHEME");
        DesktopAppearance::shared().refresh();
    }
    ~SchemeOverride()
    {
        if (had_)
            qputenv("VELMORA_COLOR_SCHEME", old_);
        else
            qunsetenv("VELMORA_COLOR_SCHEME");
        DesktopAppearance::shared().refresh();
    }

private:
    QByteArray old_;
    bool had_;
};

} // namespace

TEST(BrandTest, ColourPairsForLightAndDark)
{
    const PairCase cases[] = {
        {"rose", &Brand::rose, 0xB0445C, 0xE27A94},
        {"paper", &Brand::paper, 0xFFFDFA, 0x241C29},
        {"cream", &Brand::cream, 0xF8F3EC, 0x1D1621},
        {"line", &Brand::line, 0xE6DDD1, 0x3A2F40},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(rgb(c.colour(ColorScheme::light)), c.light);
        EXPECT_EQ(rgb(c.colour(ColorScheme::dark)), c.dark);
        EXPECT_EQ(c.colour(ColorScheme::dark).alpha(), 255);
        EXPECT_EQ(c.colour(ColorScheme::light).spec(), QColor::Rgb);
    }
    const Brand::StageStops light = Brand::stageStops(ColorScheme::light);
    const Brand::StageStops dark = Brand::stageStops(ColorScheme::dark);
    EXPECT_EQ(rgb(light.top), 0xFCF8F2u);
    EXPECT_EQ(rgb(light.bottom), 0xF4E6DAu);
    EXPECT_EQ(rgb(dark.top), 0x2E2433u);
    EXPECT_EQ(rgb(dark.bottom), 0x1A1420u);
    // The darker stop lies at the bottom in both schemes.
    EXPECT_LT(light.bottom.lightness(), light.top.lightness());
    // lightness() is the mean of the largest and smallest channel: the dark stops fall from about
    // 43 to 26, the light ones from 247 to 231.
    EXPECT_LT(dark.bottom.lightness(), dark.top.lightness());
}

TEST(BrandTest, FollowsTheSchemeButRoseFillStays)
{
    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        // Destroyed at the end of each pass, so the old value is back before the next scheme is
        // forced.
        SchemeOverride forced(scheme);
        const bool dark = QByteArray(scheme) == "dark";
        EXPECT_EQ(Brand::scheme(), dark ? ColorScheme::dark : ColorScheme::light);
        EXPECT_EQ(rgb(Brand::rose()), dark ? 0xE27A94u : 0xB0445Cu);
        EXPECT_EQ(rgb(Brand::paper()), dark ? 0x241C29u : 0xFFFDFAu);
        EXPECT_EQ(rgb(Brand::roseFill()), 0xB0445Cu);
        // Comparing whole colours is stricter than the masked check above, as it includes alpha
        // and the colour spec.
        EXPECT_EQ(Brand::roseFill(), QColor(176, 68, 92));
        // The gradient must follow the rectangle's own position: top 10 plus height 100 puts the
        // final stop at 110.
        const QLinearGradient g = Brand::stage(QRectF(0, 10, 50, 100));
        ASSERT_EQ(g.stops().size(), 2);
        EXPECT_EQ(g.start().y(), 10);
        EXPECT_EQ(g.finalStop().y(), 110);
        EXPECT_EQ(rgb(g.stops().first().second), dark ? 0x2E2433u : 0xFCF8F2u);
    }
}

TEST(BrandTest, SchemeChangeIsAnnouncedOnce)
{
    // Forcing light first makes the later switch to dark a real change, whatever the desktop is
    // set to.
    SchemeOverride light("light");
    int announced = 0;
    ColorScheme last = ColorScheme::light;
    // Declared after the variables the lambda captures by reference, so it is destroyed first and
    // cuts the connection. The refresh in the destructor of SchemeOverride then cannot reach
    // variables that are gone.
    QObject context;
    QObject::connect(&DesktopAppearance::shared(), &DesktopAppearance::colorSchemeChanged, &context,
                     [&](ColorScheme s) {
                         ++announced;
                         last = s;
                     });
    qputenv("VELMORA_COLOR_SCHEME", "dark");
    DesktopAppearance::shared().refresh();
    // Nothing changed since the last call, so this one must stay silent.
    DesktopAppearance::shared().refresh();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(last, ColorScheme::dark);
}

TEST(BrandTest, PortalAndPaletteDecideTheScheme)
{
    // The portal defines 1 as dark, 2 as light and 0 as no preference. A value wrapped in a D-Bus
    // variant is unwrapped, while unknown numbers, text and an invalid variant give no answer,
    // leaving the choice to another source.
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(uint(1))), ColorScheme::dark);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(uint(2))), ColorScheme::light);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant::fromValue(QDBusVariant(QVariant(uint(1))))), ColorScheme::dark);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(uint(0))), std::nullopt);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(uint(7))), std::nullopt);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant(QStringLiteral("1"))), std::nullopt);
    EXPECT_EQ(colorSchemeFromPortalValue(QVariant()), std::nullopt);

    QPalette darkPalette;
    // The window colour is what tells the palettes apart: channels of 32 count as dark, 239 as
    // light.
    darkPalette.setColor(QPalette::Window, QColor(0x202020));
    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(0xEFEFEF));
    EXPECT_EQ(colorSchemeFromPalette(darkPalette), ColorScheme::dark);
    EXPECT_EQ(colorSchemeFromPalette(lightPalette), ColorScheme::light);

    // Without a bus and without an override, the palette decides.
    SchemeOverride none(nullptr);
    // No connection of this name was ever opened, so it is not connected. A separate object also
    // leaves the shared one untouched.
    DesktopAppearance detached{QDBusConnection(QStringLiteral("velmora-test-no-bus"))};
    EXPECT_EQ(detached.colorScheme(), colorSchemeFromPalette(QGuiApplication::palette()));
}

TEST(BrandTest, ReduceMotionFromOverrideAndDesktop)
{
    struct Case {
        const char* group;
        const char* key;
        QVariant value;
        // No value means that the setting does not decide the matter.
        std::optional<bool> reduce;
    };
    // The type counts as well as the value: an integer 0 is not taken for false. A duration factor
    // of 0 means no animation, 0.5 still animates and NaN decides nothing; an unrelated setting is
    // ignored.
    const Case cases[] = {
        {"org.gnome.desktop.interface", "enable-animations", QVariant(false), true},
        {"org.gnome.desktop.interface", "enable-animations", QVariant(true), false},
        {"org.gnome.desktop.interface", "enable-animations", QVariant(0), std::nullopt},
        {"org.kde.kdeglobals.KDE", "AnimationDurationFactor", QVariant(0.0), true},
        {"org.kde.kdeglobals.KDE", "AnimationDurationFactor", QVariant(0.5), false},
        {"org.kde.kdeglobals.KDE", "AnimationDurationFactor", QVariant(std::nan("")), std::nullopt},
        {"org.freedesktop.appearance", "color-scheme", QVariant(uint(1)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.key);
        EXPECT_EQ(reduceMotionFromPortal(c.group, c.key, c.value), c.reduce);
    }

    const QByteArray old = qgetenv("VELMORA_REDUCE_MOTION");
    qputenv("VELMORA_REDUCE_MOTION", "1");
    // The variable takes effect on the next call, with no refresh in between.
    EXPECT_TRUE(reduceMotion());
    qputenv("VELMORA_REDUCE_MOTION", "0");
    EXPECT_FALSE(reduceMotion());
    qputenv("VELMORA_REDUCE_MOTION", old);
}

TEST(BrandTest, StageLookClipsWithAnAntialiasedEdgeAndDrawsTheLine)
{
    // 100 × 80 stage drawn into the middle of a 120 × 100 transparent image, radius 18.
    QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Covers x 10 to 110 and y 10 to 90. With radius 18 the top left arc is centred on (28, 28);
    // the middle of pixel (11, 11) is 16.5 away in both directions, about 23.3 in all, and so lies
    // outside.
    const QRectF stage(10, 10, 100, 80);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&image);
        paintCharmStage(p, stage, 18, ColorScheme::light, [](QPainter& q) {
            // Content that would cover everything is cut by the rounded edge.
            q.fillRect(QRectF(0, 0, 120, 100), QColor(0, 0, 255));
        });
    }
    // Outside the rounded corner nothing is drawn; inside, the content.
    EXPECT_EQ(qAlpha(image.pixel(11, 11)), 0);
    EXPECT_EQ(image.pixelColor(60, 50), QColor(0, 0, 255));
    // Along the corner's arc there are partly covered pixels: the edge is antialiased.
    int partial = 0;
    // Walks the diagonal from the corner towards the arc's centre. It crosses the edge near 28 -
    // 18/√2, about 15.3, so the partly covered pixels are expected around i = 5.
    for (int i = 0; i < 18; ++i) {
        const int a = qAlpha(image.pixel(10 + i, 10 + i));
        partial += a > 0 && a < 255;
    }
    EXPECT_GT(partial, 0);
    // The line runs along the straight edges, centred on them, half outside the clip.
    const QColor onEdge = image.pixelColor(60, 9);
    // Row 9 lies just above the stage's top edge at y = 10, so only the outer half of the line can
    // colour it; row 5 is beyond its reach.
    EXPECT_GT(onEdge.alpha(), 0);
    EXPECT_EQ(qAlpha(image.pixel(60, 5)), 0);

    // Radius 0: square corners, with the line still drawn.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintCharmStage(p, stage, 0, ColorScheme::dark);
    }
    // With square corners the pixel that the rounding would have cut away is fully covered.
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 255);
    const QColor corner = image.pixelColor(11, 11);
    const QColor top = Brand::stageStops(ColorScheme::dark).top;
    // Pixel (11, 11) is 1.5 below the top of an 80 high gradient, under 2 percent of the way. Red
    // falls from 46 to 26 over the full height, so it moves by less than 1 here and the tolerance
    // of 3 is ample.
    EXPECT_NEAR(corner.red(), top.red(), 3);
    EXPECT_NEAR(corner.blue(), top.blue(), 3);
    const QColor bottom = image.pixelColor(60, 88);
    // Row 88 is close to the bottom edge at 90, so it must show nearly the darker stop.
    EXPECT_LT(bottom.lightness(), corner.lightness());
}
