// The Morlo camera SDK: application, cameras, settings, frames and point clouds.
#pragma once

#include "Morlo/Application.h"
#include "Morlo/Array2D.h"
#include "Morlo/Camera.h"
#include "Morlo/CameraInfo.h"
#include "Morlo/Exception.h"
#include "Morlo/Frame.h"
#include "Morlo/Point.h"
#include "Morlo/PointCloud.h"
#include "Morlo/Range.h"
#include "Morlo/Settings.h"
