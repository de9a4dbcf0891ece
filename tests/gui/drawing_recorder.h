#pragma once
// A paint device that keeps what a drawing writes and frames, with no font
// rasterised, so that the record does not depend on the machine's fonts:
// each text with its top-left corner (from the baseline and the font's
// ascent; a rotated text keeps its baseline point), its colours, background
// mode and rotation, and each rectangle outlined with a solid black pen and
// no fill.

#include <QColor>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

namespace kelvora::testing_gui {

struct DrawnText {
  QString text;
  QPoint top_left;
  QColor pen, background;
  bool opaque = false;
  bool rotated = false;
};

class DrawingRecorder : public QPaintDevice {
 public:
  DrawingRecorder(int w, int h) : w_(w), h_(h), engine_(this) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  std::vector<DrawnText> texts;
  std::vector<QRect> black_frames;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return w_;
      case PdmHeight: return h_;
      case PdmWidthMM: return w_ * 254 / 960;
      case PdmHeightMM: return h_ * 254 / 960;
      case PdmNumColors: return 0x7FFFFFFF;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(DrawingRecorder* owner) : QPaintEngine(AllFeatures), owner_(owner) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawRects(const QRectF* r, int n) override {
      for (int i = 0; i < n; ++i) frame(r[i].toRect());
    }
    void drawRects(const QRect* r, int n) override {
      for (int i = 0; i < n; ++i) frame(r[i]);
    }
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      QPainter* p = painter();
      DrawnText t;
      t.text = item.text();
      const QPointF base = p->transform().map(at);
      t.rotated = p->transform().m12() != 0.0;
      t.top_left = t.rotated ? base.toPoint()
                             : QPoint(qRound(base.x()), qRound(base.y()) - QFontMetrics(item.font()).ascent());
      t.pen = p->pen().color();
      t.background = p->background().color();
      t.opaque = p->backgroundMode() == Qt::OpaqueMode;
      owner_->texts.push_back(t);
    }
    Type type() const override { return User; }

   private:
    void frame(const QRect& r) {
      const QPainter* p = painter();
      if (p->pen().style() == Qt::SolidLine && p->pen().color() == QColor(Qt::black) &&
          p->brush().style() == Qt::NoBrush)
        owner_->black_frames.push_back(p->transform().mapRect(r));
    }
    DrawingRecorder* owner_;
  };
  int w_, h_;
  mutable Engine engine_;
};

}  // namespace kelvora::testing_gui
