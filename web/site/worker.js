// The time series in a worker: the engine computes the whole file while the
// page keeps answering.
import createEngine from 'valdenta-engine';

const ready = createEngine();

self.onmessage = async (event) => {
  const engine = await ready;
  const result = engine.computeSeries(event.data.bytes, event.data.inputs);
  self.postMessage(result);
};
