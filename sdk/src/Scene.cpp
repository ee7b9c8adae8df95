/*
 * Ray-casts a fixed tabletop scene (a bounded table, a sphere, a box and a cylinder) from a camera
 * 800 mm up and pitched 45 degrees down, one ray per pixel. For each pixel it stores the
 * noise-free point, colour, signal strength and inverse range. A second ray towards a projector
 * 150 mm to the camera's right decides whether the point gets depth or stays NaN. `build` does the
 * per-pixel work, and `sceneGeometry` caches one result per (width, height) under a mutex.
 */
#include "Scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>

namespace Morlo::Detail {
namespace {

struct Vec3 {
  double x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(double s, Vec3 a) {
  return {s * a.x, s * a.y, s * a.z};
}
double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(Vec3 a) {
  return std::sqrt(dot(a, a));
}
Vec3 normalized(Vec3 a) {
  return (1.0 / length(a)) * a;
}

// World frame: X to the right, Y forward along the table, Z up; the table top is Z = 0. All
// lengths in millimetres.
constexpr double kCameraHeight = 800.0;
constexpr double kPitch = std::numbers::pi / 4.0;  // downwards
constexpr double kProjectorOffset = 150.0;         // to the right of the camera
constexpr double kFocalLengthAt1920 = 1663.0;      // pixels; about 60 x 40 degrees field of view

constexpr double kTableMinX = -800.0, kTableMaxX = 800.0;
constexpr double kTableMinY = 200.0, kTableMaxY = 1450.0;

struct Sphere {
  Vec3 center;
  double radius;
};
struct Box {
  Vec3 min, max;
};
struct Cylinder {
  double x, y, radius, height;  // standing on the table
};

constexpr Sphere kSphere{{-230.0, 720.0, 110.0}, 110.0};
constexpr Box kBox{{40.0, 520.0, 0.0}, {260.0, 700.0, 160.0}};
constexpr Cylinder kCylinder{250.0, 980.0, 85.0, 240.0};

enum class Surface { none, table, sphere, box, cylinder };

struct Hit {
  double t = std::numeric_limits<double>::infinity();
  Surface surface = Surface::none;
  Vec3 normal{0.0, 0.0, 0.0};
};

// Solves |origin + t dir - center|^2 = r^2 as a quadratic in t; dir need not be unit length, hence
// the explicit `a`.
void hitSphere(Vec3 origin, Vec3 dir, double tMin, Hit& hit) {
  const Vec3 oc = origin - kSphere.center;
  const double a = dot(dir, dir);
  const double b = 2.0 * dot(oc, dir);
  const double c = dot(oc, oc) - kSphere.radius * kSphere.radius;
  const double disc = b * b - 4.0 * a * c;
  if (disc < 0.0) {
    return;
  }
  const double root = std::sqrt(disc);
  // The nearer root is tried first and the loop stops at the first accepted one, so the far root
  // is used only when the near one lies at or before tMin.
  for (double t : {(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)}) {
    if (t > tMin && t < hit.t) {
      hit.t = t;
      hit.surface = Surface::sphere;
      hit.normal = normalized(origin + t * dir - kSphere.center);
      return;
    }
  }
}

// Slab test: the ray's entry into the box is the largest per-axis entry (tNear), and its exit is
// the smallest per-axis exit (tFar); `axisNear` remembers which slab set the entry, and that slab
// gives the face normal.
void hitBox(Vec3 origin, Vec3 dir, double tMin, Hit& hit) {
  double tNear = -std::numeric_limits<double>::infinity();
  double tFar = std::numeric_limits<double>::infinity();
  int axisNear = -1;
  const double o[3] = {origin.x, origin.y, origin.z};
  const double d[3] = {dir.x, dir.y, dir.z};
  const double lo[3] = {kBox.min.x, kBox.min.y, kBox.min.z};
  const double hi[3] = {kBox.max.x, kBox.max.y, kBox.max.z};
  for (int axis = 0; axis < 3; ++axis) {
    // A ray parallel to a slab never crosses its planes, so it misses unless its origin already
    // lies between them.
    if (std::abs(d[axis]) < 1e-12) {
      if (o[axis] < lo[axis] || o[axis] > hi[axis]) {
        return;
      }
      continue;
    }
    double t0 = (lo[axis] - o[axis]) / d[axis];
    double t1 = (hi[axis] - o[axis]) / d[axis];
    if (t0 > t1) {
      std::swap(t0, t1);
    }
    if (t0 > tNear) {
      tNear = t0;
      axisNear = axis;
    }
    tFar = std::min(tFar, t1);
  }
  if (tNear > tFar || axisNear < 0 || tNear <= tMin || tNear >= hit.t) {
    return;
  }
  double n[3] = {0.0, 0.0, 0.0};
  // The entered face faces back against the ray, so the normal points opposite to the direction's
  // sign on that axis.
  n[axisNear] = d[axisNear] > 0.0 ? -1.0 : 1.0;
  hit.t = tNear;
  hit.surface = Surface::box;
  hit.normal = {n[0], n[1], n[2]};
}

// Tests the infinite vertical wall around (x, y), keeps wall hits only between z = 0 and the
// height, and then tests the disc cap at z = height; each candidate only replaces a nearer hit, so
// the order does not pick the winner.
void hitCylinder(Vec3 origin, Vec3 dir, double tMin, Hit& hit) {
  // Side wall.
  const double ox = origin.x - kCylinder.x;
  const double oy = origin.y - kCylinder.y;
  const double a = dir.x * dir.x + dir.y * dir.y;
  if (a > 1e-12) {
    const double b = 2.0 * (ox * dir.x + oy * dir.y);
    const double c = ox * ox + oy * oy - kCylinder.radius * kCylinder.radius;
    const double disc = b * b - 4.0 * a * c;
    if (disc >= 0.0) {
      const double root = std::sqrt(disc);
      for (double t : {(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)}) {
        const double z = origin.z + t * dir.z;
        if (t > tMin && t < hit.t && z >= 0.0 && z <= kCylinder.height) {
          hit.t = t;
          hit.surface = Surface::cylinder;
          hit.normal = normalized({ox + t * dir.x, oy + t * dir.y, 0.0});
          break;
        }
      }
    }
  }
  // Top.
  if (std::abs(dir.z) > 1e-12) {
    const double t = (kCylinder.height - origin.z) / dir.z;
    const double x = ox + t * dir.x;
    const double y = oy + t * dir.y;
    if (t > tMin && t < hit.t && x * x + y * y <= kCylinder.radius * kCylinder.radius) {
      hit.t = t;
      hit.surface = Surface::cylinder;
      hit.normal = {0.0, 0.0, 1.0};
    }
  }
}

// Only downward rays can reach Z = 0; e.g. the centre pixel's ray from (0, 0, 800) along about (0,
// 0.707, -0.707) lands at t ≈ 1131 on (0, 800, 0), inside the table bounds.
void hitTable(Vec3 origin, Vec3 dir, double tMin, Hit& hit) {
  if (dir.z >= 0.0) {
    return;
  }
  const double t = -origin.z / dir.z;
  if (t <= tMin || t >= hit.t) {
    return;
  }
  const Vec3 p = origin + t * dir;
  if (p.x < kTableMinX || p.x > kTableMaxX || p.y < kTableMinY || p.y > kTableMaxY) {
    return;
  }
  hit.t = t;
  hit.surface = Surface::table;
  hit.normal = {0.0, 0.0, 1.0};
}

// Every hit function only accepts a t smaller than the current best, so the result is the nearest
// surface past tMin whatever the call order; shadow rays pass withTable = false.
Hit trace(Vec3 origin, Vec3 dir, double tMin, bool withTable) {
  Hit hit;
  if (withTable) {
    hitTable(origin, dir, tMin, hit);
  }
  hitSphere(origin, dir, tMin, hit);
  hitBox(origin, dir, tMin, hit);
  hitCylinder(origin, dir, tMin, hit);
  return hit;
}

struct Albedo {
  double r, g, b;
};

Albedo texture(Surface surface, Vec3 p, Vec3 normal) {
  switch (surface) {
    case Surface::table: {
      // Checkerboard of 40 mm squares; floor keeps negative coordinates consistent, and `& 1` on a
      // negative long still gives the parity (e.g. -1 is odd). Point (0, 800) gives 0 + 20, even,
      // so a light square.
      const bool dark =
          ((static_cast<long>(std::floor(p.x / 40.0)) + static_cast<long>(std::floor(p.y / 40.0))) &
           1) != 0;
      const double grain = 1.0 + 0.06 * std::sin(p.y * 0.35 + 3.0 * std::sin(p.x * 0.02));
      return dark ? Albedo{0.58 * grain, 0.48 * grain, 0.36 * grain}
                  : Albedo{0.74 * grain, 0.64 * grain, 0.50 * grain};
    }
    case Surface::sphere: {
      // Latitude from the height above the centre, clamped so rounding cannot push asin outside
      // its domain; bands are 20 degrees tall.
      const double latitude =
          std::asin(std::clamp((p.z - kSphere.center.z) / kSphere.radius, -1.0, 1.0));
      const bool band =
          (static_cast<long>(std::floor(latitude / (std::numbers::pi / 9.0))) & 1) != 0;
      const double f = band ? 0.8 : 1.0;
      return {0.80 * f, 0.22 * f, 0.18 * f};
    }
    case Surface::box: {
      // A printed grid of 30 mm squares on every face: the two coordinates across the face.
      const auto onLine = [](double v) {
        const double m = std::fmod(std::abs(v), 30.0);
        return m < 1.5 || m > 28.5;
      };
      const bool line = (std::abs(normal.x) < 0.5 && onLine(p.x - kBox.min.x)) ||
                        (std::abs(normal.y) < 0.5 && onLine(p.y - kBox.min.y)) ||
                        (std::abs(normal.z) < 0.5 && onLine(p.z - kBox.min.z));
      return line ? Albedo{0.90, 0.90, 0.88} : Albedo{0.22, 0.34, 0.75};
    }
    case Surface::cylinder: {
      // Angle around the axis split into pi/8 sectors, giving 16 alternating stripes.
      const double angle = std::atan2(p.y - kCylinder.y, p.x - kCylinder.x);
      const bool stripe =
          (static_cast<long>(std::floor(angle / (std::numbers::pi / 8.0))) & 1) != 0;
      const double f = stripe ? 0.8 : 1.0;
      return {0.50 * f, 0.72 * f, 0.22 * f};
    }
    case Surface::none:
      break;
  }
  // Reached only for Surface::none, which `build` uses as the background colour.
  return {0.10, 0.10, 0.12};
}

std::uint8_t toByte(double v) {
  // Clamps to [0, 1] before scaling; e.g. 0.5 maps to lround(127.5) = 128.
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

std::shared_ptr<const SceneGeometry> build(std::size_t width, std::size_t height) {
  auto scene = std::make_shared<SceneGeometry>();
  scene->width = width;
  scene->height = height;
  const std::size_t count = width * height;
  scene->points.resize(count);
  scene->signal.resize(count);
  scene->inverseRange.resize(count);

  const Vec3 camera{0.0, 0.0, kCameraHeight};
  const Vec3 right{1.0, 0.0, 0.0};
  const Vec3 forward{0.0, std::cos(kPitch), -std::sin(kPitch)};
  const Vec3 down{0.0, -std::sin(kPitch), -std::cos(kPitch)};
  const Vec3 projector = camera + kProjectorOffset * right;
  // The focal length scales with the image width, so the field of view stays the same; at width
  // 1944 it is 1663 * 1944 / 1920 ≈ 1683.8 pixels.
  const double focal = kFocalLengthAt1920 * static_cast<double>(width) / 1920.0;
  const double cx = static_cast<double>(width) / 2.0;
  const double cy = static_cast<double>(height) / 2.0;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

  for (std::size_t row = 0; row < height; ++row) {
    // Pixel centres (+0.5) relative to the principal point in the image middle, divided by focal,
    // give the ray slope; rows grow downwards, matching `down`.
    const double v = (static_cast<double>(row) + 0.5 - cy) / focal;
    for (std::size_t column = 0; column < width; ++column) {
      const double u = (static_cast<double>(column) + 0.5 - cx) / focal;
      const Vec3 dir = u * right + v * down + forward;
      const Hit hit = trace(camera, dir, 1.0, true);
      const std::size_t index = row * width + column;
      PointXYZColorRGBA& out = scene->points[index];

      if (hit.surface == Surface::none) {
        // Background far behind the table: dim, slightly brighter towards the top.
        const double shade =
            0.9 + 0.2 * (1.0 - static_cast<double>(row) / static_cast<double>(height));
        const Albedo bg = texture(Surface::none, {}, {});
        out = {{kNaN, kNaN, kNaN},
               {toByte(bg.r * shade), toByte(bg.g * shade), toByte(bg.b * shade), 255}};
        scene->signal[index] = 0.0F;
        scene->inverseRange[index] = 0.0F;
        continue;
      }

      const Vec3 p = camera + hit.t * dir;
      const Vec3 toProjector = projector - p;
      const double projectorDistance = length(toProjector);
      // Cosine between the surface normal and the direction to the projector; zero or negative
      // means the surface faces away and gets no pattern.
      const double cosIncidence = dot(hit.normal, toProjector) / projectorDistance;
      bool lit = cosIncidence > 0.0;
      if (lit) {
        // Shadow ray: from just off the surface towards the projector; the table cannot occlude.
        const Vec3 start = p + 0.5 * hit.normal;
        // The direction is projector - start, so t = 1 is the projector itself and any blocker
        // with t below 1 lies in between; a miss leaves t infinite.
        const Hit blocker = trace(start, projector - start, 1e-6, false);
        lit = blocker.t >= 1.0;
      }

      const Albedo albedo = texture(hit.surface, p, hit.normal);
      // Ambient 0.35 plus up to 0.55 of direct light, so a fully lit surface reaches 0.9 and a
      // shadowed one keeps 0.35; colour is set even for points that end up NaN.
      const double shading = 0.35 + 0.55 * (lit ? cosIncidence : 0.0);
      out.color = {toByte(albedo.r * shading), toByte(albedo.g * shading),
                   toByte(albedo.b * shading), 255};
      if (!lit) {
        out.point = {kNaN, kNaN, kNaN};
        scene->signal[index] = 0.0F;
        scene->inverseRange[index] = 0.0F;
        continue;
      }
      // Camera coordinates: t * (u, v, 1), since right, down and forward are orthonormal.
      out.point = {static_cast<float>(hit.t * u), static_cast<float>(hit.t * v),
                   static_cast<float>(hit.t)};
      const double luminance = 0.3 * albedo.r + 0.59 * albedo.g + 0.11 * albedo.b;
      // Distance is converted to metres, so a point 1 m from the projector with luminance * cos =
      // 0.25 gets signal 0.5.
      scene->signal[index] =
          static_cast<float>(std::sqrt(luminance * cosIncidence) / (projectorDistance / 1000.0));
      // dir is not unit length, so the true range is t times its length; 1/range stays finite
      // because t exceeds 1.
      scene->inverseRange[index] = static_cast<float>(1.0 / (hit.t * length(dir)));
    }
  }
  return scene;
}

}  // namespace

std::shared_ptr<const SceneGeometry> sceneGeometry(std::size_t width, std::size_t height) {
  // Never destroyed: captures may still run during static destruction.
  static auto* mutex = new std::mutex;
  static auto* cache =
      new std::map<std::pair<std::size_t, std::size_t>, std::shared_ptr<const SceneGeometry>>;
  std::lock_guard lock(*mutex);
  // operator[] inserts an empty pointer for a new size; the lock is held during `build`, so
  // concurrent first calls wait instead of building twice, and if `build` throws the entry stays
  // empty and the next call retries.
  auto& entry = (*cache)[{width, height}];
  if (!entry) {
    entry = build(width, height);
  }
  return entry;
}

}  // namespace Morlo::Detail
