#include "ui/Blur.h"
#include "ui/QtBridge.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ovra;

namespace {

// Alpha of an exact separable Gaussian blur (transparent outside), straight from the definition.
std::vector<double> referenceBlur(const QImage& image, double sigma)
{
    int w = image.width(), h = image.height(), r = int(std::ceil(3 * sigma));
    std::vector<double> kernel(size_t(2 * r + 1));
    double total = 0;
    for (int i = -r; i <= r; ++i)
        total += kernel[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& k : kernel)
        k /= total;
    std::vector<double> a(size_t(w * h)), b(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[size_t(y * w + x)] = qAlpha(image.pixel(x, y)) / 255.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i)
                if (x + i >= 0 && x + i < w)
                    v += kernel[size_t(i + r)] * a[size_t(y * w + x + i)];
            b[size_t(y * w + x)] = v;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i)
                if (y + i >= 0 && y + i < h)
                    v += kernel[size_t(i + r)] * b[size_t((y + i) * w + x)];
            a[size_t(y * w + x)] = v;
        }
    return a;
}

} // namespace

TEST(Blur, ReducedResolutionStaysCloseToTheExactGaussian)
{
    QImage image = makeSurface(240, 160);
    {
        QPainter p(&image);
        p.fillRect(60, 40, 120, 80, Qt::white);
        p.fillRect(100, 70, 3, 20, Qt::transparent); // a thin detail
    }
    for (double sigma : {1.5, 4.0, 10.0, 24.0}) {
        QImage blurred = gaussianBlur(image, sigma);
        ASSERT_EQ(blurred.size(), image.size());
        auto exact = referenceBlur(image, sigma);
        double worst = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                worst = std::max(worst, std::fabs(qAlpha(blurred.pixel(x, y)) / 255.0 - exact[size_t(y * 240 + x)]));
        EXPECT_LT(worst, 0.06) << "sigma " << sigma;
    }
}

// An opaque picture blurred with extended edges stays opaque, at full resolution and reduced: the
// passes must not lose a level each.
TEST(Blur, OpaqueStaysOpaque)
{
    QImage image = makeSurface(200, 120);
    image.fill(QColor(30, 200, 90));
    for (double sigma : {1.0, 3.0, 12.0, 30.0}) {
        QImage blurred = gaussianBlur(image, sigma, BlurEdges::Extend);
        int lowest = 255;
        for (int y = 0; y < blurred.height(); ++y)
            for (int x = 0; x < blurred.width(); ++x)
                lowest = std::min(lowest, qAlpha(blurred.pixel(x, y)));
        EXPECT_EQ(lowest, 255) << "sigma " << sigma;
        QColor mid = blurred.pixelColor(100, 60);
        EXPECT_NEAR(mid.green(), 200, 1) << "sigma " << sigma;
    }
}

// A shadow made straight from a picture's alpha at the reduced size stays close to the exact
// Gaussian of that alpha in a padded image, in the shadow's colour, its margin included.
TEST(Blur, AShadowIsTheBlurredAlphaInItsColour)
{
    QImage image = makeSurface(150, 100);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(250, 40, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(13.5, 11, 97, 71)); // edges off every block grid
        p.fillRect(121, 7, 3, 80, QColor(10, 200, 90, 128)); // a thin translucent bar
    }
    const QColor tint(20, 40, 120, 153);
    const unsigned color = qPremultiply(tint.rgba());
    for (double sigma : {1.5, 4.0, 12.0, 24.0}) {
        SCOPED_TRACE(sigma);
        int spread = int(std::ceil(3 * sigma));
        QImage shadow = shadowBlur(image, color, sigma, spread);
        ASSERT_EQ(shadow.size(), QSize(150 + 2 * spread, 100 + 2 * spread));
        QImage padded = makeSurface(shadow.width(), shadow.height());
        {
            QPainter p(&padded);
            p.drawImage(spread, spread, image);
        }
        auto exact = referenceBlur(padded, sigma);
        double worst = 0;
        int worstColour = 0;
        for (int y = 0; y < shadow.height(); ++y)
            for (int x = 0; x < shadow.width(); ++x) {
                double a = exact[size_t(y * shadow.width() + x)] * qAlpha(color);
                QRgb px = shadow.pixel(x, y);
                worst = std::max(worst, std::fabs(qAlpha(px) - a) / 255);
                // Premultiplied: each channel is the tint's share of the alpha.
                int blue = int(std::lround(qAlpha(px) * double(qBlue(color)) / qAlpha(color)));
                worstColour = std::max(worstColour, std::abs(int(px & 0xff) - blue));
            }
        EXPECT_LT(worst, 0.06);
        EXPECT_LE(worstColour, 2);
    }
}
