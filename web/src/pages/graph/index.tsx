import { Redirect } from '../../components/navigation/Redirect';

/** Route "/graph": the graph lives on the memory page. */
export default function GraphPage() {
  return <Redirect to="/memory" />;
}
