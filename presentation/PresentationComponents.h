// Registration of the presentation components (instanced scenery, mesh colouring, loading
// scene, display start-up and the frame counter) by their file names.
#pragma once

void RegisterPresentationComponents();
