#include "music/VinylRecord.h"

#include "music/SpotifyArt.h"
#include "ui/Animation.h"
#include "ui/Canvas.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/Path.h"
#include "ui/Transaction.h"
#include "ui/views/Component.h"
#include "ui/views/LayerView.h"
#include "ui/views/State.h"
#include "ui/views/View.h"

#include <cmath>
#include <numbers>

namespace ovra {

namespace {

constexpr double turn = 2 * std::numbers::pi;

// The record's label, with what it draws and whether it turns. The disc and its grooves look the
// same at every angle, so only the label turns: a frame re-composites the label's pixels, not the
// whole record's.
class RecordLayer : public Layer {
public:
    std::shared_ptr<const Image> label;
    std::optional<bool> spinning;
    double drawnSize = 0;
};

// The still disc under the turning label.
class DiscLayer : public Layer {
public:
    double drawnSize = 0;
    std::shared_ptr<RecordLayer> label = std::make_shared<RecordLayer>();
};

void drawDisc(Canvas& canvas, double size)
{
    Rect whole{0, 0, size, size};
    canvas.fill(Path::ellipse(whole), Paint(Color::rgb(0, 0, 0)));
    StrokeStyle groove;
    groove.width = 1;
    for (int n = 1; n < 6; ++n) {
        double inset = 0.04 * n * size + groove.width / 2;
        canvas.stroke(Path::ellipse(Rect(inset, inset, size - 2 * inset, size - 2 * inset)),
                      Paint(Color::rgb(1, 1, 1, 0.05)), groove);
    }
}

// The label in its own square, `side` across, with the centre hole of a record `size` across.
void drawLabel(Canvas& canvas, double side, double size, const std::shared_ptr<const Image>& label)
{
    Rect labelBox{0, 0, side, side};
    canvas.save();
    canvas.clip(Path::ellipse(labelBox));
    canvas.fill(Path::rect(labelBox), Paint(Color::rgb(1, 1, 1, 0.08)));
    if (label)
        canvas.drawImage(*label, labelBox, ContentMode::AspectFit);
    canvas.restore();
    double hole = 0.05 * size, h = (side - hole) / 2;
    canvas.fill(Path::ellipse(Rect(h, h, hole, hole)), Paint(Color::rgb(0, 0, 0)));
}

void spin(RecordLayer& layer, bool on)
{
    double now = mediaTime();
    if (on) {
        layer.removeAnimation(vinyl::spinKey);
        auto turning = Animation::by("transform.rotation.z", turn, vinyl::turnSeconds, TimingFunction::linear());
        turning.repeatForever().beginTime(now);
        layer.addAnimation(turning, vinyl::spinKey);
        return;
    }
    // From where it is on screen back to rest: each start adds a whole turn, so rest is 0.
    double shown = 0;
    if (auto value = layer.presentationValue("transform.rotation.z", now))
        if (auto* angle = std::get_if<double>(&*value))
            shown = std::fmod(*angle, turn);
    layer.removeAnimation(vinyl::spinKey);
    auto settle = Animation::basic("transform.rotation.z", shown, 0.0, vinyl::settleSeconds, TimingFunction::easeOut());
    settle.beginTime(now);
    layer.addAnimation(settle, vinyl::spinKey);
}

} // namespace

View VinylRecord(std::optional<std::string> art, bool spinning, double size, HttpClient* client)
{
    return Component("VinylRecord", [art, spinning, size, client](Scope& s) {
        std::shared_ptr<const Image> label = spotifyArtImage(s, art, client);
        return LayerView(
                   vinyl::discName,
                   [] {
                       auto disc = std::make_shared<DiscLayer>();
                       disc->setName(vinyl::discName);
                       disc->label->setName(vinyl::layerName);
                       disc->addSublayer(disc->label);
                       return LayerRef(disc);
                   },
                   [label, spinning, size](Layer& base, const LayerViewContext& context) {
                       auto& disc = static_cast<DiscLayer&>(base);
                       RecordLayer& layer = *disc.label;
                       Transaction::Scope quiet;
                       Transaction::setDisableActions(true);
                       disc.setFrame({0, 0, context.size.width, context.size.height});
                       double side = 0.42 * size;
                       layer.setFrame({(context.size.width - side) / 2, (context.size.height - side) / 2, side, side});
                       if (disc.drawnSize != size) {
                           disc.drawnSize = size;
                           disc.setDraw([size](Canvas& canvas) { drawDisc(canvas, size); });
                           disc.setNeedsDisplay();
                       }
                       if (layer.label != label || layer.drawnSize != size) {
                           layer.label = label;
                           layer.drawnSize = size;
                           layer.setDraw([label, side, size](Canvas& canvas) { drawLabel(canvas, side, size, label); });
                           layer.setNeedsDisplay();
                       }
                       if (layer.spinning != spinning) {
                           // A record that starts at rest doesn't move when it comes on screen.
                           if (layer.spinning || spinning)
                               spin(layer, spinning);
                           layer.spinning = spinning;
                       }
                   })
            .frame(size, size);
    });
}

} // namespace ovra
