// The page's stylesheet and its script, served from the page's own origin
// (the Content-Security-Policy allows nothing else, inline code neither).
#pragma once

const char* StyleSheet();
// Live updates through the event stream (closed on pagehide, so that the
// back-forward cache keeps no stream open), times in the browser's local
// time, and a few keys. Every page works without it.
const char* Script();
