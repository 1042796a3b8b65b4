// The time series in a worker: the engine computes the whole file while the
// page keeps answering, and tells how far it has read.
import createEngine from 'valdenta-engine';

const ready = createEngine();

self.onmessage = async (event) => {
  const engine = await ready;
  const progress = (read, total) => self.postMessage({ progress: [read, total] });
  const result = engine.computeSeries(event.data.bytes, event.data.inputs, progress);
  self.postMessage(result);
};
