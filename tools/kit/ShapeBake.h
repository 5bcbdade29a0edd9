// Bakes a collision-shape block (platform/HavokData.h) of one convex hull: the
// header (no centre-of-mass offset, an identity inertia), then one hull record
// of the points in groups of four (the last group padded with its first point)
// and no planes: the game makes the hull from its points alone.
//
// Source: the points of an OBJ file (its "v X Y Z" lines, read as meshbake
// reads them; everything else is passed over), so that a body's hull is its
// mesh's corners.
#pragma once
#include <string>
#include <vector>

#include "core/VecTypes.h"
#include "sdk/Types.h"

// The "v" points of an OBJ source, in order; false, with the line, for a "v"
// line that does not hold three numbers, or for fewer than four points.
bool ShapeBake_ObjPoints(const std::string& obj, std::vector<V_t>* points, std::string* error);
// The same from the file at path; false, with the file, for one that cannot
// be read or is empty, or the line.
bool ShapeBake_Load(const std::string& path, std::vector<V_t>* points, std::string* error);
// The block of one hull around the points.
std::vector<u8> ShapeBake_Hull(const std::vector<V_t>& points);
