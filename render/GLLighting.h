// The layer's hardware lighting, material colour and shadow-map start-up.
#pragma once

void _glLighting_Init();
void _glMaterial_Init();
void _glShadowMap_Init();
